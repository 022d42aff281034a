// Where the properties are kept between runs: the driver's keywords below the
// driver parameter key (the driver applies them at its next start) and the
// two stored profiles of the current user, enterprise and home, each as the
// stored record image "zFlags1".."zFlags5" (contract/records_image.h).
//
// Saving takes the working sets of the properties sheet, marks each with its
// profile, writes the applied one for the driver and both for the user, and
// makes the applied one the current set. Loading, at start-up, fills the
// program's stored sets from the user's keys; a profile that cannot be read
// whole is not loaded, and is seeded from the adapter's configuration before
// any use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/records_caps.h"
#include "contract/records_config.h"
#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"
#include "platform/registry.h"

namespace corvex::kestra {

// The user's stored profiles (HKEY_CURRENT_USER).
inline constexpr std::string_view kEnterpriseProfileKey =
    "Software\\Corvex\\Config\\WL2250 Series\\Enterprise";
inline constexpr std::string_view kHomeProfileKey = "Software\\Corvex\\Config\\WL2250 Series\\Home";
// Below the driver parameter key on Windows 95/98: the network setup shows
// the unnamed value of "<this>\<keyword>" as the keyword's default.
inline constexpr std::string_view kNdiParamsKey = "Ndi\\params";

// The current set (configuration, SSID list, access point list) of the
// program, as one value, and back.
ConfigSet currentSet(const CKestraApp& app);
void setCurrentSet(CKestraApp& app, const ConfigSet& set);

// ---- The values ------------------------------------------------------------------------------

struct NamedValue {
    std::string name;
    RegValue value;
};

// The driver's keywords of a set in the forms of the operating system:
// "NodeName", "InfrastructureMode", "PowerSaveMode", "SupportedRates",
// "SSID1", "NetworkAddress", "zFlags1".."zFlags5", in that order. Numbers
// are REG_DWORD on Windows NT 4 and "%d" text elsewhere, except the rate
// code, which the driver reads in base 16 and so is "%X" text outside NT 4.
// Power save mode 1 is written 3. "NetworkAddress" is empty when the
// override is all zero or the factory address of `caps`.
std::vector<NamedValue> driverValues(const ConfigSet& set, const CapsRecord& caps,
                                     const desktop::OsVersion& os);

// Writes driverValues() below `driverKey` (HKEY_LOCAL_MACHINE) as one change;
// on Windows 95/98 also the first five as the defaults below "Ndi\params".
RegStatus writeDriverValues(Registry& registry, std::string_view driverKey, const ConfigSet& set,
                            const CapsRecord& caps, const desktop::OsVersion& os);

// Writes the five image values of `set` under the user's `profileKey`,
// creating the key (the user's own hive) when it is not there yet.
RegStatus writeStoredProfile(Registry& registry, std::string_view profileKey, const ConfigSet& set);

// Reads a stored profile: nothing when the key does not open or any of the
// five values is missing, not text, or does not fill its slot. The length
// words come back as 156, 104 and 26.
std::optional<ConfigSet> readStoredProfile(Registry& registry, std::string_view profileKey);

// ---- Seeds -------------------------------------------------------------------------------------

// The enterprise profile made from the adapter's configuration: the profile
// marker cleared.
ConfigSet enterpriseSeed(const ConfigSet& current);
// The home profile made from it: WEP on with open authentication, marker 1,
// automatic rates, no access points, SSID2 and SSID3 empty.
ConfigSet homeSeed(const ConfigSet& current);

// Makes sure both stored sets hold a profile: one not loaded is seeded from
// the current configuration (stored only; the working sets are the caller's).
void seedStoredProfiles(CKestraApp& app);

// ---- Saving and loading --------------------------------------------------------------------

// What saving could not do, one sentence each, for the one warning of the
// command; empty when everything was written.
using NotDone = std::vector<std::string>;

// Saves the sheet's result: with a supported adapter and a driver parameter
// key (searched again first), marks the working sets (home 1, enterprise 0),
// stores them as the program's stored sets, makes the applied one current,
// writes it below the driver key and under its user key, and the other
// profile under the other user key. Without an adapter nothing happens;
// without a driver key nothing is written and that is reported.
NotDone saveProfiles(CKestraApp& app, PropertiesModel& model);

// Start-up: fills the stored sets from the user's keys after the
// configuration was read. When the enterprise key exists but holds no
// profile and the adapter runs the enterprise profile, both are seeded from
// the configuration (and saved, which writes nothing before the adapter
// type is known).
void loadStoredProfiles(CKestraApp& app);

// Why a registry write was refused, for a person.
std::string registryFailure(const RegStatus& status, bool machineHive);

}  // namespace corvex::kestra
