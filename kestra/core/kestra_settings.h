// Kestra's per-user settings: every value of HKEY_CURRENT_USER
// "Software\Corvex\Kestra\<section>", its default, when start-up reads it and
// whether the exit writes it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace corvex::kestra {

// Sections and feature bits.
inline constexpr std::string_view kPreferences = "Preferences";
inline constexpr std::string_view kInstall = "Install";

namespace feature {
inline constexpr std::uint32_t kDiagnosticsMenu = 0x200000;  // "KestraFlags": diagnostics items
inline constexpr std::uint32_t kCorvexOnlyPage = 0x800000;   // the "Corvex Only Parameters" page
}  // namespace feature

// The refresh period of the report windows is kept within what Preferences
// offers, 1 to 60 seconds.
inline constexpr std::uint32_t kShortestScreenUpdateMs = 1000;
inline constexpr std::uint32_t kLongestScreenUpdateMs = 60000;

struct KestraSettings {
    // ---- "Preferences", read at start-up before the main window exists
    std::int32_t left = 1;
    std::int32_t top = 1;
    std::int32_t right = 1;
    std::int32_t bottom = 1;
    std::uint32_t kestraFlags = 0;
    std::uint32_t oemMode = 0;
    std::uint32_t displaySeconds = 0;
    // ---- "Install": the folder of the bitmaps, icon and temporary firmware
    // copies; without the value, the installed program data.
    std::string installationPath;

    // ---- "Preferences", read after the adapter was opened
    std::uint32_t dbmSelected = 0;
    std::uint32_t screenUpdateTime = 1000;  // milliseconds
    std::uint32_t continuousLinktest = 0;
    std::uint32_t linktestCount = 100;
    std::uint32_t linktestPacketSize = 64;
    std::string linktestIpAddress;
    // The active site survey's values are 16-bit quantities.
    std::uint16_t activeIsSkylaneAp = 1;
    std::uint16_t activeLinktestCount = 999;
    std::uint16_t activeLinktestPacketSize = 1450;
    std::uint16_t activeLinktestDataRate = 0;
    std::uint16_t activeLinktestRetries = 0;
    std::uint16_t activeLinktestTxType = 0;
    std::uint16_t activeLinktestDelay = 1;
    std::uint16_t activeLinktestContinuous = 0;
    std::uint16_t activeLinktestSuccessThreshold = 75;
    std::string activeModeDestinationMacAddress;
    std::uint32_t beaconsPerFrequency = 0;

    // ---- "Firmware\WL2250", read after the adapter was opened
    std::string firmwarePath;

    bool hasFeature(std::uint32_t bit) const { return (kestraFlags & bit) != 0; }
    desktop::Rect windowRect() const { return {left, top, right, bottom}; }
    void setWindowRect(const desktop::Rect& r);

    // Start-up, first settings: the window rectangle, "KestraFlags", "OEMMode",
    // "DisplaySeconds" and "InstallationPath" (`defaultInstallationPath`
    // when the value is missing).
    void readFirst(const desktop::Settings& profile, std::string_view defaultInstallationPath);
    // Start-up, remaining settings: the other "Preferences" values. A "ScreenUpdateTime"
    // outside 1..60 s is brought to the nearer end.
    void readRemaining(const desktop::Settings& profile);
    // "FirmwarePath" from the firmware section chosen with the adapter.
    void readFirmwarePath(const desktop::Settings& profile, std::string_view section);

    // The values the exit writes back, after the three corrections of the
    // active site survey's values.
    void save(desktop::Settings& profile) const;
    // The corrections: a packet count of 0 or 1000 and more becomes 100, a
    // packet size below 30 or above 1450 becomes 512, a delay of 0 or above
    // 2048 becomes 1.
    KestraSettings corrected() const;
};

}  // namespace corvex::kestra
