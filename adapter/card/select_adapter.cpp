/*
 * Builds the adapter selection list from the open card's bus and turns the user's pick into the
 * adapter type. onOpen rebuilds the list each time, select and chooseLine move the selection, and
 * take sets the type and always ends the dialog with OK.
 */
#include "adapter/card/select_adapter.h"

#include <algorithm>
#include <array>

namespace corvex {

namespace {

// The lines the list shows for the bus the open adapter sits on.
constexpr std::string_view kPciLine = "RM7300\tPCI   \t2.4GHz";
constexpr std::string_view kIsaLine = "RM7300\tISA   \t2.4GHz";
// Each of the three lines matches one of the supported prefixes, so a listed adapter of any bus
// counts as supported.
constexpr std::string_view kPcCardLine = "WL2250\tPCMCIA\t2.4GHz";

// Lines beginning with these name the supported family.
constexpr std::array<std::string_view, 4> kSupportedPrefixes{
    "RM7300\tPCMCIA",
    "WL2250\tPCMCIA",
    "RM7300\tPCI",
    "RM7300\tISA",
};

}  // namespace

std::string selectAdapterTitle(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "Stratoline Diagnostics - Select A Wireless LAN Adapter Card";
        case edition::Titles::kCorvex:
            return "Corvex Kestra Client Utility - Select A Wireless Ethernet Adapter";
        case edition::Titles::kPlain:
            break;
    }
    // The plain edition falls back to the resource title.
    return std::string(CSelectAdapterDialog::kResourceTitle);
}

bool isSupportedAdapterLine(std::string_view line) {
    return std::any_of(kSupportedPrefixes.begin(), kSupportedPrefixes.end(),
                       [line](std::string_view prefix) { return line.starts_with(prefix); });
}

CSelectAdapterDialog::CSelectAdapterDialog(CCardX200& card, AdapterState& adapter,
                                           std::uint32_t oemMode, std::string installationPath)
    : card_(card),
      adapter_(adapter),
      oemMode_(oemMode),
      installationPath_(std::move(installationPath)) {}

void CSelectAdapterDialog::onOpen() {
    window()->centre();
    logoSize_ = edition::smallLogoSize(oemMode_);
    window()->setTitle(selectAdapterTitle(oemMode_));
    logoFile_ = installationPath_ + std::string(edition::kSmallLogoFile);
    if (look_) {
        window()->setTitle(look_->caption);
        logoFile_ = look_->bannerFile;
    }

    // With no inserted card the list stays empty and nothing is selected, so taking it sets the
    // type to kNone.
    lines_.clear();
    selected_ = -1;
    if (card_.IsInserted() != 0) {
        card_.KeepAwake();
        std::string bus;
        card_.GetBusType(bus);
        if (bus == "PCI") {
            addLine(std::string(kPciLine));
        } else if (bus == "ISA") {
            addLine(std::string(kIsaLine));
        } else {
            addLine(std::string(kPcCardLine));
        }
        // The list holds exactly one line here, and it starts out selected.
        selected_ = 0;
    }
}

void CSelectAdapterDialog::addLine(std::string line) {
    // The list box keeps its lines sorted.
    lines_.insert(std::upper_bound(lines_.begin(), lines_.end(), line), std::move(line));
}

void CSelectAdapterDialog::select(int index) {
    // An index outside the list leaves the selection as it was, so chooseLine with a bad index
    // still takes the current line.
    if (index >= 0 && static_cast<std::size_t>(index) < lines_.size()) {
        selected_ = index;
    }
}

void CSelectAdapterDialog::chooseLine(int index) {
    select(index);
    take();
}

void CSelectAdapterDialog::onCommand(int id) {
    if (id == desktop::kIdOk) {
        take();
        return;
    }
    // All other commands, Cancel among them, get the base dialog's handling and leave the adapter
    // type untouched.
    Dialog::onCommand(id);
}

void CSelectAdapterDialog::take() {
    // Nothing selected, or a line without a supported prefix, gives kNone, yet the dialog still
    // ends with OK.
    const bool supported =
        selected_ >= 0 && isSupportedAdapterLine(lines_[static_cast<std::size_t>(selected_)]);
    adapter_.type = supported ? adaptertype::kSupported : adaptertype::kNone;
    endDialog(desktop::kIdOk);
}

}  // namespace corvex
