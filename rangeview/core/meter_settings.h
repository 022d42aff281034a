// RangeView's per-user settings: the 15 values under the user's
// "Software\Corvex\RangeView\Preferences" key, each kept as exactly 4 little-endian bytes
// (REG_BINARY) and read and written in the table's order, and the edition
// value "OEMMode" (a REG_DWORD beside them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace corvex::rangeview {

inline constexpr std::string_view kProgramName = "RangeView";
inline constexpr std::string_view kSettingsSection = "Preferences";
inline constexpr std::string_view kOemModeValue = "OEMMode";
inline constexpr std::uint32_t kDefaultOemMode = 0x10;

// The sampling rate the meter accepts: once a minute to twice a second.
inline constexpr int kFewestSamplesPerMinute = 1;
inline constexpr int kMostSamplesPerMinute = 120;
inline constexpr int kDefaultSamplesPerMinute = 60;

// Tool tip choices ("ToolTipText").
namespace tooltip {
inline constexpr int kLinkStatus = 0;
inline constexpr int kStrength = 1;
inline constexpr int kQuality = 2;
inline constexpr int kTxRetry = 3;
inline constexpr int kRxRetry = 4;
}  // namespace tooltip

struct MeterSettings {
    int showMsgBar = 1;
    int showQualityBar = 1;
    int showStrengthBar = 1;
    int showRatingRect = 1;
    int showTxRetryPct = 1;
    int showRxRetryPct = 1;
    int samplesPerMinute = kDefaultSamplesPerMinute;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int displayRetryRates = 0;
    int displaySystrayIcon = 0;
    int toolTipText = 0;
    int displayHistory = 1;

    std::uint32_t oemMode = kDefaultOemMode;

    // The sampling timer's period: 60000 / samples per minute, in ms.
    std::uint32_t periodMs() const;

    bool operator==(const MeterSettings&) const = default;
};

// One stored value: its name and the member that holds it.
struct SettingEntry {
    std::string_view name;
    int MeterSettings::*member;
};

// The stored values in the order they are read and written.
inline constexpr std::array<SettingEntry, 15> kSettingTable{{
    {"ShowMsgBar", &MeterSettings::showMsgBar},
    {"ShowQualityBar", &MeterSettings::showQualityBar},
    {"ShowStrengthBar", &MeterSettings::showStrengthBar},
    {"ShowRatingRect", &MeterSettings::showRatingRect},
    {"ShowTxRetryPct", &MeterSettings::showTxRetryPct},
    {"ShowRxRetryPct", &MeterSettings::showRxRetryPct},
    {"SamplesPerMinute", &MeterSettings::samplesPerMinute},
    {"Top", &MeterSettings::top},
    {"Bottom", &MeterSettings::bottom},
    {"Left", &MeterSettings::left},
    {"Right", &MeterSettings::right},
    {"DisplayRetryRates", &MeterSettings::displayRetryRates},
    {"DisplaySystrayIcon", &MeterSettings::displaySystrayIcon},
    {"ToolTipText", &MeterSettings::toolTipText},
    {"DisplayHistory", &MeterSettings::displayHistory},
}};

// Samples per minute kept within 1..120: 0 would divide by zero, and more
// than 120 would tick faster than Preferences allows.
int keptSamplesPerMinute(int stored);

// Reads the edition and the 15 values. A value that is absent, of another
// type or of another length keeps its default.
MeterSettings readSettings(const desktop::Settings& profile);

// A value that could not be written, and why.
struct WriteFailure {
    std::string name;
    std::string reason;
};

// The exit's writing: with "DisplayRetryRates" set both retry panes are
// switched on first; then all 15 values, in order. Returns the values that
// could not be written.
std::vector<WriteFailure> writeSettings(desktop::Settings& profile, MeterSettings& settings);

}  // namespace corvex::rangeview
