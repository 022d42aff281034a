/*
 * Moves the enterprise and home radio profiles between the app's in-memory sets and the registry.
 * A stored profile lives under a current-user key as image strings produced by encodeImage. The
 * running profile also goes to the driver's key in the machine hive, as readable keywords followed
 * by the same image strings. loadStoredProfiles reads the profiles back, and seedStoredProfiles
 * fills any profile never loaded from the adapter's current configuration. saveProfiles, through
 * saveSets, marks each set with its profile, makes the chosen one current and writes both hives
 * inside registry transactions, returning one sentence for each hive that failed.
 */
#include "kestra/profiles/profile_store.h"

#include <array>

#include <fmt/format.h>

#include "adapter/card/driver_key.h"
#include "contract/records_image.h"
#include "contract/records_text.h"
#include "platform/posix/users.h"

namespace corvex::kestra {

namespace {

// These are the value names of the image slots, in slot order; the same names are used under the
// user's profile keys and under the driver key.
constexpr std::array<std::string_view, kImageSlots> kImageValues{"zFlags1", "zFlags2", "zFlags3",
                                                                 "zFlags4", "zFlags5"};
// The keywords the Windows 95/98 network setup shows with a default.
constexpr std::size_t kNdiDefaults = 5;

// How a number is written: a REG_DWORD on Windows NT 4, text elsewhere.
RegValue number(const desktop::OsVersion& os, std::uint32_t value, bool hexadecimal) {
    // NT before version 5 gets a DWORD. NT 5 and later and the 9x family get text, decimal or
    // upper-case hexadecimal, so 26 becomes "26" or "1A".
    if (os.isNT() && !os.isNT5OrLater()) {
        return RegValue::dword(value);
    }
    if (!os.isNT() && !os.isWindows9x()) {
        return RegValue::dword(value);  // an unknown system: NT 4's form
    }
    return RegValue::sz(hexadecimal ? fmt::format("{:X}", value) : fmt::format("{}", value));
}

// SSID1 as text: its bytes up to its length (at most 32) and the first zero.
std::string ssid1Text(const SsidList& ssids) {
    std::string text = ssids.ssid(0);
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

std::string networkAddressText(const CfgX200& config, const CapsRecord& caps) {
    const MacAddress mac = config.macAddress();
    // An all-zero address, or one equal to the card's factory address, writes an empty
    // NetworkAddress, so only a differing address is written.
    if (isZeroMac(mac) || mac == caps.factoryMacAddress()) {
        return {};
    }
    return hexText(mac);
}

// The saving proper, for any source of working sets.
NotDone saveSets(CKestraApp& app, ConfigSet& enterpriseWorking, ConfigSet& homeWorking,
                 int profileChoice) {
    NotDone notDone;
    // An unsupported adapter returns an empty list, meaning nothing is saved and nothing is
    // reported.
    if (!app.adapter.supported()) {
        return notDone;
    }
    std::string bus;
    app.card.GetBusType(bus);
    findDriverKey(app.registry, app.desktop.osVersion(), app.adapter.modelCheck(app.card), bus,
                  app.adapter.driverKey);
    // An empty driver key stops the save before any profile marker is set and before either hive
    // is touched.
    if (app.adapter.driverKey.empty()) {
        notDone.push_back(
            "The new settings were not saved for the driver's next start: the adapter's driver "
            "parameter key was not found in the registry.");
        return notDone;
    }
    // Fresh capabilities are read because networkAddressText compares against the factory address
    // they carry.
    app.card.GetCaps(app.caps);

    // Each profile carries its marker, in the working and the stored copy.
    homeWorking.config.setProfile(profile::kHome);
    enterpriseWorking.config.setProfile(profile::kEnterprise);
    normaliseLengths(homeWorking);
    normaliseLengths(enterpriseWorking);
    // The stored copies are replaced before any registry write, so they hold the new sets even if
    // the writes below fail.
    app.homeStored = homeWorking;
    app.enterpriseStored = enterpriseWorking;
    app.homeStoredLoaded = true;
    app.enterpriseStoredLoaded = true;

    const bool home = profileChoice == profilechoice::kHome;
    const ConfigSet& applied = home ? app.homeStored : app.enterpriseStored;
    const ConfigSet& other = home ? app.enterpriseStored : app.homeStored;
    // The chosen profile becomes the app's current configuration; the other one is only stored.
    setCurrentSet(app, applied);

    const RegStatus machine = writeDriverValues(app.registry, app.adapter.driverKey, applied,
                                                app.caps, app.desktop.osVersion());
    // A machine-hive failure does not stop the user-hive writes, and each hive adds at most one
    // line to the result.
    if (!machine.ok()) {
        notDone.push_back("The new settings were not saved for the driver's next start: " +
                          registryFailure(machine, true));
    }
    RegStatus user =
        writeStoredProfile(app.registry, home ? kHomeProfileKey : kEnterpriseProfileKey, applied);
    // The other profile is written only after the chosen one succeeds, so a failure produces a
    // single message for the user hive.
    if (user.ok()) {
        user =
            writeStoredProfile(app.registry, home ? kEnterpriseProfileKey : kHomeProfileKey, other);
    }
    if (!user.ok()) {
        notDone.push_back("Your profiles were not saved for the next start of Kestra: " +
                          registryFailure(user, false));
    }
    return notDone;
}

}  // namespace

ConfigSet currentSet(const CKestraApp& app) {
    return ConfigSet{app.config, app.ssids, app.apList};
}

void setCurrentSet(CKestraApp& app, const ConfigSet& set) {
    app.config = set.config;
    app.ssids = set.ssids;
    app.apList = set.aps;
}

// ---- The values ------------------------------------------------------------------------------

std::vector<NamedValue> driverValues(const ConfigSet& set, const CapsRecord& caps,
                                     const desktop::OsVersion& os) {
    const CfgX200& config = set.config;
    std::uint32_t powerSave = config.powerSaveMode();
    if (powerSave == powersave::kPsp) {
        powerSave = 3;  // the driver's keyword for maximum power saving
    }
    // An automatic rate writes 0; otherwise the first rate entry is written in hexadecimal, so a
    // code of 22 is written as "16" on text systems.
    const std::uint32_t rateCode = config.isAutomaticRate() ? 0u : config.rate(0);
    std::vector<NamedValue> values{
        {"NodeName", RegValue::sz(config.nodeName())},
        {"InfrastructureMode", number(os, config.operatingMode(), false)},
        {"PowerSaveMode", number(os, powerSave, false)},
        {"SupportedRates", number(os, rateCode, true)},
        {"SSID1", RegValue::sz(ssid1Text(set.ssids))},
        {"NetworkAddress", RegValue::sz(networkAddressText(config, caps))},
    };
    // The image strings follow the six keywords, so indices 0 to 4 hold NodeName through SSID1,
    // which writeDriverValues relies on.
    const ImageStrings image = encodeImage(set);
    for (std::size_t i = 0; i < kImageSlots; ++i) {
        values.push_back({std::string(kImageValues[i]), RegValue::sz(image[i])});
    }
    return values;
}

RegStatus writeDriverValues(Registry& registry, std::string_view driverKey, const ConfigSet& set,
                            const CapsRecord& caps, const desktop::OsVersion& os) {
    const std::vector<NamedValue> values = driverValues(set, caps, os);
    const std::string key(driverKey);
    // All values go into one machine-hive transaction, and the status of the first failing call is
    // returned from it.
    return registry.transaction(Hive::LocalMachine, [&]() -> RegStatus {
        for (const NamedValue& v : values) {
            if (RegStatus s = registry.setValue(Hive::LocalMachine, key, v.name, v.value); !s) {
                return s;
            }
        }
        // Only the 9x family also gets the default entries for the keywords.
        if (!os.isWindows9x()) {
            return RegStatus::success();
        }
        for (std::size_t i = 0; i < kNdiDefaults; ++i) {
            // For each of the first kNdiDefaults values, a subkey named after the keyword under
            // kNdiParamsKey gets the same value as its unnamed default.
            const std::string params =
                key + "\\" + std::string(kNdiParamsKey) + "\\" + values[i].name;
            if (RegStatus s = registry.createKey(Hive::LocalMachine, params); !s) {
                return s;
            }
            if (RegStatus s = registry.setValue(Hive::LocalMachine, params, "", values[i].value);
                !s) {
                return s;
            }
        }
        return RegStatus::success();
    });
}

RegStatus writeStoredProfile(Registry& registry, std::string_view profileKey,
                             const ConfigSet& set) {
    const ImageStrings image = encodeImage(set);
    return registry.transaction(Hive::CurrentUser, [&]() -> RegStatus {
        // The profile key is created first, then each image slot is written under its value name.
        if (RegStatus s = registry.createKey(Hive::CurrentUser, profileKey); !s) {
            return s;
        }
        for (std::size_t i = 0; i < kImageSlots; ++i) {
            if (RegStatus s = registry.setValue(Hive::CurrentUser, profileKey, kImageValues[i],
                                                RegValue::sz(image[i]));
                !s) {
                return s;
            }
        }
        return RegStatus::success();
    });
}

std::optional<ConfigSet> readStoredProfile(Registry& registry, std::string_view profileKey) {
    // A missing key, a missing value or a value that is not text returns nullopt, so the caller
    // keeps its stored profile and leaves its loaded flag as it was.
    if (!registry.openKey(Hive::CurrentUser, profileKey).ok()) {
        return std::nullopt;
    }
    ImageStrings strings;
    for (std::size_t i = 0; i < kImageSlots; ++i) {
        RegValue value;
        if (!registry.queryValue(Hive::CurrentUser, profileKey, kImageValues[i], value).ok()) {
            return std::nullopt;
        }
        const std::string* text = value.text();
        if (text == nullptr) {
            return std::nullopt;
        }
        strings[i] = *text;
    }
    // Each value must fill its slot: a short one leaves the profile unloaded,
    // never half decoded. The checksum is the driver's to compare.
    auto set = decodeImage(strings, ImageCheck::kNone);
    if (set) {
        normaliseLengths(*set);
    }
    return set;
}

// ---- Seeds -------------------------------------------------------------------------------------

ConfigSet enterpriseSeed(const ConfigSet& current) {
    // The enterprise seed is a copy of the current set with the enterprise marker; nothing else
    // changes.
    ConfigSet set = current;
    set.config.setProfile(profile::kEnterprise);
    normaliseLengths(set);
    return set;
}

ConfigSet homeSeed(const ConfigSet& current) {
    ConfigSet set = current;
    // For the home seed, shared-key authentication is cleared and WEP and open system are set.
    // Rates go automatic, the access-point list is emptied, and SSIDs 1 and 2 are blanked while
    // SSID 0 is kept.
    const std::uint16_t flags = set.config.authFlags();
    set.config.setAuthFlags(static_cast<std::uint16_t>((flags & ~auth::kSharedKey) |
                                                       auth::kWepEnabled | auth::kOpenSystem));
    set.config.setProfile(profile::kHome);
    set.config.setAutomaticRates();
    set.aps = ApList{};
    set.ssids.setSsid(1, "");
    set.ssids.setSsid(2, "");
    normaliseLengths(set);
    return set;
}

void seedStoredProfiles(CKestraApp& app) {
    ConfigSet current = currentSet(app);
    normaliseLengths(current);
    // Only a profile whose loaded flag is false is seeded; one already loaded is kept as read.
    if (!app.enterpriseStoredLoaded) {
        app.enterpriseStored = enterpriseSeed(current);
        app.enterpriseStoredLoaded = true;
    }
    if (!app.homeStoredLoaded) {
        app.homeStored = homeSeed(current);
        app.homeStoredLoaded = true;
    }
}

// ---- Saving and loading --------------------------------------------------------------------

NotDone saveProfiles(CKestraApp& app, PropertiesModel& model) {
    // saveSets also marks and normalises model.enterprise and model.home in place.
    return saveSets(app, model.enterprise, model.home, model.profileChoice);
}

void loadStoredProfiles(CKestraApp& app) {
    // The adapter's lengths are normalised first, so even the early returns leave them normalised.
    normaliseLengths(app.config, app.ssids, app.apList);
    Registry& registry = app.registry;
    if (!registry.openKey(Hive::CurrentUser, kEnterpriseProfileKey).ok()) {
        return;  // nothing stored yet: the first use seeds both
    }
    RegValue first;
    // The first image value decides the path. If it is present, the two profiles are read
    // independently, so one can load while the other stays unloaded; if it is absent, the key
    // holds no profile.
    if (registry.queryValue(Hive::CurrentUser, kEnterpriseProfileKey, kImageValues[0], first)
            .ok()) {
        if (auto set = readStoredProfile(registry, kEnterpriseProfileKey)) {
            app.enterpriseStored = *set;
            app.enterpriseStoredLoaded = true;
        }
        if (auto set = readStoredProfile(registry, kHomeProfileKey)) {
            app.homeStored = *set;
            app.homeStoredLoaded = true;
        }
        return;
    }
    // While the adapter runs the home profile, seeding is left to seedStoredProfiles.
    if (app.config.runsHomeProfile()) {
        return;
    }
    // An enterprise key without a profile while the adapter runs the
    // enterprise profile: both profiles begin as the adapter's configuration.
    app.config.setProfile(profile::kEnterprise);
    const ConfigSet current = currentSet(app);
    app.enterpriseStored = enterpriseSeed(current);
    app.homeStored = homeSeed(current);
    app.enterpriseStoredLoaded = true;
    app.homeStoredLoaded = true;
    // Saved as any change; before the adapter type is known (as at start-up)
    // this writes nothing, and the first confirmed change saves them.
    ConfigSet enterpriseWorking = app.enterpriseStored;
    ConfigSet homeWorking = app.homeStored;
    saveSets(app, enterpriseWorking, homeWorking, profilechoice::kEnterprise);
}

std::string registryFailure(const RegStatus& status, bool machineHive) {
    // On the machine hive, access denied names who may write there; on the user hive it quotes the
    // registry's message. Any other failure returns the message with a full stop, or a generic
    // sentence when the message is empty, to finish the caller's "...: " prefix.
    if (status.code == RegError::AccessDenied) {
        if (machineHive) {
            return "only the superuser and members of the group " + posix::adminGroupName() +
                   " may change the machine's registry.";
        }
        return "the registry refused the change (" + status.message + ").";
    }
    return status.message.empty() ? std::string("the registry could not be written.")
                                  : status.message + ".";
}

}  // namespace corvex::kestra
