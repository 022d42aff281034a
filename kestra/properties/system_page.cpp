/*
 * Holds the System Parameters controls between the properties model and the sheet. The first
 * activation copies the client name, SSIDs, power saving mode and network type from the model and
 * marks the page filled. For any stored mode other than infrastructure, it then asks the sheet,
 * through the callback, for the ad hoc advanced page. Changing the network type and pressing
 * Defaults call the same callback. onOk writes the controls back and leaves power saving and
 * operating mode as stored when no button matched them.
 */
#include "kestra/properties/system_page.h"

namespace corvex::kestra {

// The callback may be empty; every call of it below checks first.
CRM7300SystemParameters::CRM7300SystemParameters(CKestraApp& app, PropertiesModel& model,
                                                 std::function<void(bool infrastructure)> choose)
    : ModelPage(app, model), chooseAdvancedPage_(std::move(choose)) {}

void CRM7300SystemParameters::onSetActive(bool first) {
    if (!first) {
        return;
    }
    const CfgX200& config = model_.enterprise.config;
    clientName_ = config.nodeName();
    for (std::size_t i = 0; i < ssids_.size(); ++i) {
        ssids_[i] = model_.enterprise.ssids.ssid(i);
    }
    // The adapter may report the two power saving modes as 3 and 4.
    switch (config.effectivePowerSaveMode()) {
        case powersave::kCam:
        case powersave::kPsp:
        case powersave::kFastPsp:
            powerSave_ = config.effectivePowerSaveMode();
            break;
        // Values outside the three buttons, such as 7, select no button, and onOk then leaves the
        // stored field alone. The tests see 3 shown as 1 and 4 as 2.
        default:
            powerSave_.reset();
            break;
    }
    const std::uint16_t mode = config.operatingMode();
    if (mode == opmode::kInfrastructure) {
        infrastructure_ = true;
    } else if (mode == opmode::kAdHoc) {
        infrastructure_ = false;
    } else {
        // An unknown mode selects neither network button; infrastructure() then treats it as ad
        // hoc, matching the advanced page chosen below.
        infrastructure_.reset();
    }
    profileChoice_ = model_.profileChoice;
    // From here on, infrastructure() reads this page's choice instead of the stored mode.
    filled_ = true;
    // The sheet starts with the infrastructure page; any other stored mode
    // gets the ad hoc page.
    if (mode != opmode::kInfrastructure && chooseAdvancedPage_) {
        chooseAdvancedPage_(false);
    }
}

bool CRM7300SystemParameters::infrastructure() const {
    // Before the first activation the stored mode decides. Afterwards, an unset choice counts as
    // ad hoc.
    if (!filled_) {
        return model_.enterprise.config.operatingMode() == opmode::kInfrastructure;
    }
    return infrastructure_.value_or(false);
}

void CRM7300SystemParameters::setClientName(std::string name) {
    // Truncates to 16 characters: a 20-character name keeps its first 16, and a shorter one is
    // unchanged.
    name.resize(std::min(name.size(), kClientNameLength));
    clientName_ = std::move(name);
}

void CRM7300SystemParameters::setSsid(std::size_t index, std::string text) {
    text.resize(std::min(text.size(), kSsidLength));
    ssids_.at(index) = std::move(text);
}

void CRM7300SystemParameters::setInfrastructure(bool infrastructure) {
    // An unset network type compares unequal to either bool, so the first choice after an unknown
    // stored mode always calls the callback.
    const bool swap = infrastructure_ != infrastructure;
    infrastructure_ = infrastructure;
    if (swap && chooseAdvancedPage_) {
        chooseAdvancedPage_(infrastructure);
    }
    changed();
}

void CRM7300SystemParameters::onCommand(int id) {
    if (id != kDefaults) {
        return;
    }
    // The computer name goes through the same 16-character cut: "WORKSTATION-NUMBER-9" becomes
    // "WORKSTATION-NUMB", and an empty name gives an empty client name.
    setClientName(app_.desktop.computerName());
    for (std::string& ssid : ssids_) {
        ssid.clear();
    }
    powerSave_ = powersave::kCam;
    profileChoice_ = profilechoice::kEnterprise;
    // Infrastructure, with its advanced page in the sheet whatever was shown.
    infrastructure_ = true;
    // Called even when infrastructure was already chosen, so the sheet holds the infrastructure
    // page afterwards whatever it showed.
    if (chooseAdvancedPage_) {
        chooseAdvancedPage_(true);
    }
    changed();
}

void CRM7300SystemParameters::onOk() {
    CfgX200& config = model_.enterprise.config;
    config.setNodeName(clientName_);
    // Empty SSIDs drop out; the others move up in order.
    SsidList& list = model_.enterprise.ssids;
    // next counts the non-empty SSIDs written so far. For example, {"x", "", "y"} writes "x" then
    // "y", and the loop below clears slot 2.
    std::size_t next = 0;
    for (const std::string& ssid : ssids_) {
        if (!ssid.empty()) {
            list.setSsid(next++, ssid);
        }
    }
    // Clearing the trailing slots keeps an earlier stored SSID from surviving past the compacted
    // list.
    while (next < SsidList::kEntries) {
        list.setSsid(next++, "");
    }
    if (powerSave_) {
        config.setPowerSaveMode(*powerSave_);
    }
    // An unset network type leaves the stored operating mode as it was.
    if (infrastructure_) {
        config.setOperatingMode(*infrastructure_ ? opmode::kInfrastructure : opmode::kAdHoc);
    }
    // Always the enterprise profile; the tests see profile flags 0x0013 become 0x0010 here.
    config.setProfile(profile::kEnterprise);
    model_.profileChoice = profileChoice_;
    // maxPowerSave is cleared on every OK of this page.
    model_.maxPowerSave = false;
}

}  // namespace corvex::kestra
