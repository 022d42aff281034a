// The main window's menu (menu 129) and the commands it carries.
#pragma once

#include <string>
#include <vector>

namespace corvex::kestra {

namespace cmd {
// Command ids for MenuItem::command. The tests find each menu bar action by the decimal form of
// this id, so each value must stay unique and nonzero, because 0 marks a separator.
inline constexpr int kLoadFirmware = 32773;
inline constexpr int kRadioOn = 32774;
inline constexpr int kRadioOff = 32775;
inline constexpr int kEditProperties = 32778;
inline constexpr int kStatistics = 32783;
inline constexpr int kStatus = 32784;
inline constexpr int kPreferences = 32786;
inline constexpr int kLinktest = 32787;
inline constexpr int kSelectAdapter = 32788;
inline constexpr int kDebug = 32789;
inline constexpr int kCoreDump = 32790;
inline constexpr int kRidDump = 32791;
inline constexpr int kMemoryDump = 32792;
inline constexpr int kRegisterDump = 32793;
inline constexpr int kK300Dump = 32794;
inline constexpr int kRegisterModify = 32795;
inline constexpr int kMemoryModify = 32796;
inline constexpr int kPageDump = 32797;
inline constexpr int kPatchFirmware = 32798;
inline constexpr int kSiteSurvey = 32799;
inline constexpr int kDriverCoreDump = 32800;
inline constexpr int kWriteRid = 32801;
inline constexpr int kBeaconsPerFrequency = 32802;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kHelpContents = 57670;
}  // namespace cmd

// One entry of a menu. The defaulted equality compares text, command and enabled state, so two
// items that differ only in being greyed out are not equal.
struct MenuItem {
    std::string text;
    int command = 0;  // 0: a separator
    bool enabled = true;

    // Any item whose command is 0 is a separator, whatever its text holds.
    bool separator() const { return command == 0; }
    bool operator==(const MenuItem&) const = default;
};

// A top-level menu: its title and its items in display order. The position constants below count
// in this order, separators included.
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    bool operator==(const Menu&) const = default;
};

// Position of the radio item in "&Commands".
inline constexpr std::size_t kRadioItemPosition = 8;
// Position of the About item in "&Help".
inline constexpr std::size_t kAboutItemPosition = 2;

}  // namespace corvex::kestra
