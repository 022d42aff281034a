// "System Parameters" (page 194): the client name, the three SSIDs, power
// saving, the network type (which chooses the advanced page) and the profile
// the adapter is to run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kestra/properties/page_fields.h"

namespace corvex::kestra {

class CRM7300SystemParameters : public ModelPage {
  public:
    static constexpr int kPageId = 194;
    // Controls.
    static constexpr int kClientName = 1100;
    static constexpr int kSsid1 = 1101;  // SSID2 and SSID3 follow
    static constexpr int kCam = 1104;
    static constexpr int kMaxPsp = 1105;
    static constexpr int kFastPsp = 1106;
    static constexpr int kAdHoc = 1107;
    static constexpr int kInfrastructure = 1108;
    static constexpr int kEnterprise = 1109;
    static constexpr int kHome = 1110;
    static constexpr std::size_t kClientNameLength = 16;
    static constexpr std::size_t kSsidLength = 32;

    // `chooseAdvancedPage(infrastructure)` puts the advanced page of the
    // network type into the sheet.
    CRM7300SystemParameters(CKestraApp& app, PropertiesModel& model,
                            std::function<void(bool infrastructure)> chooseAdvancedPage = {});

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "System Parameters"; }
    void onSetActive(bool first) override;
    void onOk() override;
    void onCommand(int id) override;

    // ---- The controls as the user left them --------------------------------------
    // Edits keep at most 16 and 32 characters, as their fields do.
    void setClientName(std::string name);
    void setSsid(std::size_t index, std::string text);
    void setPowerSaveMode(std::uint16_t mode) { powerSave_ = mode; }
    // Choosing the other network type swaps the advanced page.
    void setInfrastructure(bool infrastructure);
    void setProfileChoice(int choice) { profileChoice_ = choice; }

    const std::string& clientName() const { return clientName_; }
    const std::string& ssid(std::size_t index) const { return ssids_.at(index); }
    // powersave::k*; nothing when the stored mode matches no button.
    std::optional<std::uint16_t> powerSaveMode() const { return powerSave_; }
    // Nothing when the stored operating mode is neither ad hoc nor
    // infrastructure.
    std::optional<bool> networkType() const { return infrastructure_; }
    // The network type the RF Network page's rules go by: the choice shown
    // here, or the stored one before this page filled its controls.
    bool infrastructure() const;
    int profileChoice() const { return profileChoice_; }

  private:
    std::function<void(bool)> chooseAdvancedPage_;
    bool filled_ = false;
    std::string clientName_;
    std::array<std::string, 3> ssids_;
    std::optional<std::uint16_t> powerSave_;
    std::optional<bool> infrastructure_;
    int profileChoice_ = profilechoice::kEnterprise;
};

}  // namespace corvex::kestra
