#include "kestra/profiles/edit_properties.h"

#include <array>
#include <optional>

#include "contract/records_keys.h"
#include "contract/records_text.h"
#include "platform/posix/users.h"
#include "radiocard/results.h"

namespace corvex::kestra {

namespace {

constexpr std::size_t kHomeKeyDigits = 10;

// The home key text as its five key bytes; nothing unless it is ten
// hexadecimal digits.
std::optional<std::array<std::uint8_t, kHomeKeyDigits / 2>> homeKeyBytes(const std::string& text) {
    if (text.size() != kHomeKeyDigits) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kHomeKeyDigits / 2> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto high = hexDigitValue(text[2 * i]);
        const auto low = hexDigitValue(text[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>((*high << 4) | *low);
    }
    return bytes;
}

// Who may change the adapter, for a request the driver host refused.
std::string whoMayChangeTheAdapter() {
    return " Only the superuser, the user the driver host runs as and members of the group " +
           posix::adminGroupName() + " may change the adapter's settings.";
}

}  // namespace

EditPropertiesCommand::EditPropertiesCommand(CKestraApp& app, ShowSheet showSheet, MainTimer timer)
    : app_(app), showSheet_(std::move(showSheet)), timer_(std::move(timer)) {}

void EditPropertiesCommand::run() {
    model_ = PropertiesModel{};
    changed_ = false;
    notDone_.clear();

    // The status line rests while the sheet is up.
    if (timer_.stop) {
        timer_.stop();
    }
    model_.kestraFlags = app_.profile.getDword(kPreferences, "KestraFlags", 0);
    if (app_.adapter.type == adaptertype::kNone) {
        app_.warn(kNoAdaptersFound);
    } else if (readAdapter()) {
        prepareWorkingSets();
        readKeysAndPowerSaving();

        const int result = showSheet_ ? showSheet_(model_) : desktop::kIdCancel;
        // The card was removed while the sheet was up: the exit routine
        // closed it, and the program is ending.
        if (app_.desktop.quitting()) {
            return;
        }
        const bool ok = result == desktop::kIdOk;
        // A profile file loaded on the Home Networking page is the stored
        // home profile from then on, as the file's reading put it there.
        if (model_.loadedHome) {
            app_.homeStored = *model_.loadedHome;
            app_.homeStoredLoaded = true;
        }
        // Whether OK or Cancel: the enterprise modulation goes to the adapter.
        writeModulation();
        app_.maxPowerSave = model_.maxPowerSave;
        changed_ = changeExists();
        if (ok) {
            app_.homeKey = model_.homeKeyText;
            if (changed_) {
                apply();
            }
        }
        warnOfWhatWasNotDone();
    }
    if (timer_.restartAtNormalPeriod) {
        timer_.restartAtNormalPeriod();
    }
}

bool EditPropertiesCommand::readAdapter() {
    radioWasOn_ = app_.readRadioOn().value_or(true);
    app_.card.GetCaps(app_.caps);
    const bool read = app_.readConfiguration();
    normaliseLengths(app_.config, app_.ssids, app_.apList);
    return read;
}

void EditPropertiesCommand::prepareWorkingSets() {
    const ConfigSet current = currentSet(app_);
    // A profile never loaded starts as the adapter's configuration, so that
    // no all-zero set is ever shown or applied.
    seedStoredProfiles(app_);
    if (current.config.runsHomeProfile()) {
        app_.homeStored = current;
        model_.home = current;
        model_.profileChoice = profilechoice::kHome;
        model_.enterprise = app_.enterpriseStored;
    } else {
        app_.enterpriseStored = current;
        model_.enterprise = current;
        model_.profileChoice = profilechoice::kEnterprise;
        model_.home = app_.homeStored;
    }
    profileChoiceBefore_ = model_.profileChoice;
    model_.caps = app_.caps;
    std::string bus;
    app_.card.GetBusType(bus);
    model_.pcCard = bus != "PCI" && bus != "ISA";
}

void EditPropertiesCommand::readKeysAndPowerSaving() {
    // The home key as at start-up; "found" stays true once it was.
    const bool foundBefore = app_.homeKeyFound;
    app_.readHomeKey();
    app_.homeKeyFound = app_.homeKeyFound || foundBefore;
    homeKeyBefore_ = app_.homeKey;
    model_.homeKeyText = app_.homeKey;
    model_.homeKeyFound = app_.homeKeyFound;

    // The key-set flag: the first key entry reads with a key. A read the
    // driver host refuses (this user may not read keys) counts as not set.
    WepKeyRecord first;
    first.clear();
    const int r =
        app_.card.ReadRID(rid::kFirstWepKey, first.data(), static_cast<int>(rid_size::kWepKey));
    model_.keySet = succeeded(app_.card, r) && first.keyLength() != 0;

    int on = 0;
    maxPowerSaveBefore_ = app_.maxPowerSave;
    if (succeeded(app_.card, app_.card.IsMaxPowerSaveOn(on))) {
        maxPowerSaveBefore_ = on != 0;
    }
    model_.maxPowerSave = app_.maxPowerSave;
}

void EditPropertiesCommand::writeModulation() {
    if (app_.caps.hasHardware(hwcaps::kNewerRadio)) {
        return;  // the newer radio takes its modulation with the configuration
    }
    const std::uint16_t working = model_.enterprise.config.modulation();
    if (working == app_.config.modulation()) {
        return;
    }
    ModulationRecord record(working);
    app_.card.radioOff();
    app_.card.WriteRID(rid::kModulation, record.data(), static_cast<int>(rid_size::kModulation));
    app_.card.radioOn();
}

bool EditPropertiesCommand::changeExists() const {
    // Whole records, byte for byte, with the length words forced first.
    ConfigSet enterprise = model_.enterprise;
    ConfigSet home = model_.home;
    ConfigSet enterpriseStored = app_.enterpriseStored;
    ConfigSet homeStored = app_.homeStored;
    normaliseLengths(enterprise);
    normaliseLengths(home);
    normaliseLengths(enterpriseStored);
    normaliseLengths(homeStored);
    return enterprise != enterpriseStored || maxPowerSaveBefore_ != app_.maxPowerSave ||
           homeKeyBefore_ != model_.homeKeyText || profileChoiceBefore_ != model_.profileChoice ||
           home.config != homeStored.config || home.ssids != homeStored.ssids;
}

void EditPropertiesCommand::apply() {
    for (std::string& line : saveProfiles(app_, model_)) {
        notDone_.push_back(std::move(line));
    }
    if (app_.card.IsInserted() != 0 && model_.homeKeyText != homeKeyBefore_ &&
        !model_.homeKeyText.empty()) {
        writeHomeKey();
    }
    applyToAdapter();
}

void EditPropertiesCommand::writeHomeKey() {
    const auto bytes = homeKeyBytes(model_.homeKeyText);
    if (!bytes) {
        notDone_.push_back(
            "The home network key was not written to the adapter: it is not ten hexadecimal "
            "digits.");
        return;
    }
    const auto entry = WepKeyRecord::forKey(WepKeyRecord::kHomeKeyIndex, *bytes);
    StatusRecord status;
    app_.card.radioOff();
    app_.card.GetStatus(status);
    const int r = app_.card.WriteRIDIgnoreMac(rid::kNextWepKey, entry->data(),
                                              static_cast<int>(rid_size::kWepKey));
    const bool written = succeeded(app_.card, r);
    const int lastError = app_.card.LastError();
    app_.card.GetStatus(status);
    app_.card.radioOn();
    if (!written) {
        std::string line = "The home network key was not written to the adapter.";
        if (lastError == radiocard::kErrorAccessDenied) {
            line += whoMayChangeTheAdapter();
        }
        notDone_.push_back(std::move(line));
    }
}

void EditPropertiesCommand::applyToAdapter() {
    const bool home = model_.profileChoice == profilechoice::kHome;
    ConfigSet& applied = home ? model_.home : model_.enterprise;
    // The adapter's configuration says which profile it runs, saved or not.
    applied.config.setProfile(home ? profile::kHome : profile::kEnterprise);
    normaliseLengths(applied);
    const int r = app_.card.SetConfiguration(applied.config, applied.aps, applied.ssids, 0);
    if (succeeded(app_.card, r)) {
        setCurrentSet(app_, applied);
    } else {
        std::string line = "The adapter did not take the new settings.";
        if (app_.card.LastError() == radiocard::kErrorAccessDenied) {
            line += whoMayChangeTheAdapter();
        }
        notDone_.push_back(std::move(line));
    }
    if (!radioWasOn_) {
        app_.card.radioOff();
    }
}

void EditPropertiesCommand::warnOfWhatWasNotDone() {
    if (notDone_.empty()) {
        return;
    }
    std::string text;
    for (const std::string& line : notDone_) {
        if (!text.empty()) {
            text += "\n\n";
        }
        text += line;
    }
    app_.warn(text);
}

}  // namespace corvex::kestra
