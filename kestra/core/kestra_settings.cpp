/*
 * Loads Kestra's per-user settings from a desktop::Settings profile and writes them back at exit.
 * Start-up reads them in three calls: readFirst for what is needed before the main window exists,
 * readRemaining for the other "Preferences" values once the adapter is open, and readFirmwarePath
 * for the section chosen with the adapter. The table kActiveValues drives both readRemaining and
 * save, so the 16-bit active-survey values are read and written under the same names. save never
 * writes the object itself; it writes the copy that corrected returns.
 */
#include "kestra/core/kestra_settings.h"

#include <algorithm>

namespace corvex::kestra {

namespace {

// Signed screen coordinates travel as the DWORD's bits.
std::int32_t readInt(const desktop::Settings& p, std::string_view name, std::int32_t fallback) {
    // The round trip through uint32_t keeps negative edges: -20 is stored as 4294967276 and read
    // back as -20.
    return static_cast<std::int32_t>(
        p.getDword(kPreferences, name, static_cast<std::uint32_t>(fallback)));
}

// The active site survey's 16-bit values, read and saved alike as DWORDs;
// a missing value keeps the default.
struct U16Value {
    // Value name under kPreferences.
    std::string_view name;
    // Member pointer, so one loop can read into or save from any of the listed fields.
    std::uint16_t KestraSettings::*field;
};
// Adding a 16-bit active value needs only a field with its default and one entry here; reading and
// saving then both cover it.
constexpr U16Value kActiveValues[] = {
    {"ActiveIsSkylaneAP", &KestraSettings::activeIsSkylaneAp},
    {"ActiveLinktestCount", &KestraSettings::activeLinktestCount},
    {"ActiveLinktestPacketSize", &KestraSettings::activeLinktestPacketSize},
    {"ActiveLinktestDataRate", &KestraSettings::activeLinktestDataRate},
    {"ActiveLinktestRetries", &KestraSettings::activeLinktestRetries},
    {"ActiveLinktestTxType", &KestraSettings::activeLinktestTxType},
    {"ActiveLinktestDelay", &KestraSettings::activeLinktestDelay},
    {"ActiveLinktestContinuous", &KestraSettings::activeLinktestContinuous},
    {"ActiveLinktestSuccessThreshold", &KestraSettings::activeLinktestSuccessThreshold},
};

}  // namespace

// Copies the rectangle into the four separate edge fields that readFirst and save use.
void KestraSettings::setWindowRect(const desktop::Rect& r) {
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
}

void KestraSettings::readFirst(const desktop::Settings& p,
                               std::string_view defaultInstallationPath) {
    // A missing edge falls back to 1, the same as the member defaults.
    left = readInt(p, "Left", 1);
    right = readInt(p, "Right", 1);
    top = readInt(p, "Top", 1);
    bottom = readInt(p, "Bottom", 1);
    kestraFlags = p.getDword(kPreferences, "KestraFlags", 0);
    oemMode = p.getDword(kPreferences, "OEMMode", 0);
    displaySeconds = p.getDword(kPreferences, "DisplaySeconds", 0);
    // Only this value comes from kInstall; everything else readFirst reads is in kPreferences.
    installationPath = p.getString(kInstall, "InstallationPath", defaultInstallationPath);
}

void KestraSettings::readRemaining(const desktop::Settings& p) {
    dbmSelected = p.getDword(kPreferences, "dBmSelected", 0);
    // A 0 ms period would refresh the report windows without pause.
    screenUpdateTime = std::clamp(p.getDword(kPreferences, "ScreenUpdateTime", 1000),
                                  kShortestScreenUpdateMs, kLongestScreenUpdateMs);
    continuousLinktest = p.getDword(kPreferences, "ContinuousLinktest", 0);
    linktestCount = p.getDword(kPreferences, "LinktestCount", 100);
    linktestPacketSize = p.getDword(kPreferences, "LinktestPacketSize", 64);
    linktestIpAddress = p.getString(kPreferences, "LinktestIPAddress", "");
    // A fresh object supplies each fallback from the member initializers, so a missing value takes
    // the declared default, not whatever the field held before.
    const KestraSettings defaults;
    for (const U16Value& v : kActiveValues) {
        // The cast keeps the low 16 bits: a stored 0x10014 becomes 20.
        this->*v.field =
            static_cast<std::uint16_t>(p.getDword(kPreferences, v.name, defaults.*v.field));
    }
    activeModeDestinationMacAddress =
        p.getString(kPreferences, "ActiveModeDestinationMACAddress", "");
    beaconsPerFrequency = p.getDword(kPreferences, "BeaconsPerFrequency", 0);
}

void KestraSettings::readFirmwarePath(const desktop::Settings& p, std::string_view section) {
    firmwarePath = p.getString(section, "FirmwarePath", "");
}

// Works on a copy, so the running program keeps uncorrected values and only what is stored
// changes; e.g. a packet size of 20 is saved as 512 but stays 20 in memory.
KestraSettings KestraSettings::corrected() const {
    KestraSettings s = *this;
    // Count 1000 or more, like a count of 0, becomes 100; 999 is kept.
    if (s.activeLinktestCount == 0 || s.activeLinktestCount >= 1000) {
        s.activeLinktestCount = 100;
    }
    if (s.activeLinktestPacketSize < 30 || s.activeLinktestPacketSize > 1450) {
        s.activeLinktestPacketSize = 512;
    }
    if (s.activeLinktestDelay == 0 || s.activeLinktestDelay > 2048) {
        s.activeLinktestDelay = 1;
    }
    return s;
}

// kestraFlags, beaconsPerFrequency, installationPath and firmwarePath are read but never written
// here.
void KestraSettings::save(desktop::Settings& p) const {
    const KestraSettings s = corrected();
    const auto dword = [&p](std::string_view name, std::uint32_t v) {
        p.setDword(kPreferences, name, v);
    };
    // The edges are cast back to their unsigned bit patterns, the inverse of readInt.
    dword("Left", static_cast<std::uint32_t>(s.left));
    dword("Top", static_cast<std::uint32_t>(s.top));
    dword("Right", static_cast<std::uint32_t>(s.right));
    dword("Bottom", static_cast<std::uint32_t>(s.bottom));
    dword("OEMMode", s.oemMode);
    dword("DisplaySeconds", s.displaySeconds);
    dword("dBmSelected", s.dbmSelected);
    dword("ScreenUpdateTime", s.screenUpdateTime);
    dword("ContinuousLinktest", s.continuousLinktest);
    dword("LinktestCount", s.linktestCount);
    dword("LinktestPacketSize", s.linktestPacketSize);
    p.setString(kPreferences, "LinktestIPAddress", s.linktestIpAddress);
    // Saves the corrected 16-bit values, widened to DWORDs.
    for (const U16Value& v : kActiveValues) {
        dword(v.name, s.*v.field);
    }
    p.setString(kPreferences, "ActiveModeDestinationMACAddress", s.activeModeDestinationMacAddress);
}

}  // namespace corvex::kestra
