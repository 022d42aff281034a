// The adapter selection dialog (resource 139): a list of the adapters found,
// from which the user picks the one to use. Picking a line of the supported
// family sets the adapter type to 6, any other line to 0.
//
// Plain behaviour; the client utility's view shows it (list box 1117, the
// small logo, "&OK").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/card/adapter_state.h"
#include "adapter/card/edition.h"
#include "platform/desktop.h"
#include "radiocard/ccard_x200.h"

namespace corvex {

// What the dialog shows of the program that runs it: its title, and the
// logo (a bitmap file) with its size.
struct SelectAdapterLook {
    std::string title;
    std::string logoFile;
    edition::Size logoSize;
    // The dialog's number in the program's resources (its view).
    int dialogId = 139;
};

class CSelectAdapterDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 139;
    static constexpr int kAdapterList = 1117;
    static constexpr std::string_view kResourceTitle = "Kestra - Select a wireless adapter card";
    static constexpr std::string_view kListCaption = "Wireless adapter cards found:";

    // `installationPath` is the folder of the logo; `oemMode` the edition bits.
    // The client utility's look.
    CSelectAdapterDialog(CCardX200& card, AdapterState& adapter, std::uint32_t oemMode,
                         std::string installationPath);
    // Another program's title and logo (and dialog number).
    CSelectAdapterDialog(CCardX200& card, AdapterState& adapter, SelectAdapterLook look);

    int dialogId() const override { return look_.dialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    // The list, sorted, each line with its tab characters; the selected
    // line's index, or -1.
    const std::vector<std::string>& lines() const { return lines_; }
    int selected() const { return selected_; }
    void select(int index);
    // A double-click on a line: select it and take it as "&OK" does.
    void chooseLine(int index);

    const std::string& title() const { return look_.title; }
    const std::string& logoFile() const { return look_.logoFile; }
    edition::Size logoSize() const { return look_.logoSize; }

  private:
    void addLine(std::string line);
    void take();

    CCardX200& card_;
    AdapterState& adapter_;
    SelectAdapterLook look_;
    std::vector<std::string> lines_;
    int selected_ = -1;
};

// The selection dialog's title for the edition: "Stratoline Diagnostics -
// Select A Wireless LAN Adapter Card", "Corvex Kestra Client Utility - Select
// A Wireless Ethernet Adapter", or the resource title.
std::string selectAdapterTitle(std::uint32_t oemMode);

// True when a list line names an adapter of the supported family.
bool isSupportedAdapterLine(std::string_view line);

}  // namespace corvex
