// "Corvex Only Parameters" (page 152): 31 numeric fields of the enterprise
// configuration, each 0..65535, offered only to the maker's own people.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CRM7300SuperuserParameters : public desktop::PropertyPage {
  public:
    static constexpr int kPageId = 152;
    static constexpr std::size_t kFieldCount = 31;
    // Field i's edit control is kFirstField + i.
    static constexpr int kFirstField = 1520;
    static constexpr int kDefaults = 1519;
    static constexpr int kHighest = 65535;

    // One edit field: its label, its default and the configuration field
    // it edits.
    struct FieldInfo {
        std::string_view label;
        std::uint16_t defaultValue;
        std::uint16_t (CfgX200::*get)() const noexcept;
        void (CfgX200::*set)(std::uint16_t) noexcept;
    };
    // In page order: the left column, then the right.
    static const std::array<FieldInfo, kFieldCount>& fields();
    // The fields that other pages edit too ("Transmit Power:" on RF Network,
    // "ATIM Duration:" on Advanced (Ad Hoc)): written only when changed here.
    static bool sharedWithOtherPages(std::size_t index);

    CRM7300SuperuserParameters(CKestraApp& app, PropertiesModel& model)
        : app_(app), model_(model) {}

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Corvex Only Parameters"; }
    void onSetActive(bool first) override;
    bool onKillActive() override;
    void onOk() override;
    void onCommand(int id) override;

    void setText(std::size_t index, std::string text);
    const std::string& text(std::size_t index) const { return texts_.at(index); }

  private:
    CKestraApp& app_;
    PropertiesModel& model_;
    std::array<std::string, kFieldCount> texts_;
    // What each field showed when the page filled it.
    std::array<std::uint16_t, kFieldCount> shown_{};
};

}  // namespace corvex::kestra
