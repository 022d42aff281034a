// The meter window's editions and layout, as plain data: which panes exist
// and are painted, where each lies in the content area, the content area's
// size, and the artwork and titles of each edition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "adapter/card/edition.h"
#include "adapter/card/select_adapter.h"
#include "rangeview/core/meter_settings.h"

namespace corvex::rangeview {

// ---- Editions ---------------------------------------------------------------------------------

// "Stratoline Beamgauge", "RangeView Meter" or "RangeView" (titles test 0x08,
// then 0x10).
std::string baseTitle(std::uint32_t oemMode);
std::string aboutTitle(std::uint32_t oemMode);
std::string preferencesTitle(std::uint32_t oemMode);
std::string selectAdapterTitle(std::uint32_t oemMode);
// The Help menu's About item.
std::string aboutMenuText(std::uint32_t oemMode);

// Artwork (tests 0x04, then 0x08, then 0x10).
struct Artwork {
    int logo = 0;    // the main window's logo bitmap
    int banner = 0;  // the About box's (and selection dialog's) banner
    int icon = 0;    // the window and tray icon
    edition::Size logoSize;
    bool operator==(const Artwork&) const = default;
};
Artwork artworkFor(std::uint32_t oemMode);
// The banners of About and the selection dialog.
inline constexpr edition::Size kBannerSize{240, 60};
// The selection dialog's title and banner; `resourceFile` names a bitmap.
SelectAdapterLook selectAdapterLook(std::uint32_t oemMode, std::string bannerFile);

// ---- Panes ------------------------------------------------------------------------------------

inline constexpr int kBarThickness = 32;
inline constexpr int kBarLength = 240;
inline constexpr int kMessageBarWidth = 462;
inline constexpr int kMessageBarHeight = 60;
inline constexpr int kRetryPaneWidth = 90;
inline constexpr int kRetryPaneHeight = 58;
inline constexpr int kNarrowTextWidth = 372;
inline constexpr int kWideTextWidth = 462;
inline constexpr int kMinimumMessageWidth = 340;
// How much wider the window grows when the retry rates are shown.
inline constexpr int kRetryWidening = 58;

struct PaneRect {
    bool exists = false;
    bool painted = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PaneRect&) const = default;
};

struct MeterLayout {
    PaneRect strengthBar;
    PaneRect qualityBar;
    PaneRect ratingChart;
    PaneRect messageBar;
    PaneRect txRetry;
    PaneRect rxRetry;
    // The logo, centred across the content below the panes.
    PaneRect logo;
    // The grey corner between the two bars.
    bool corner = false;
    // The message text's right edge.
    int messageTextWidth = kNarrowTextWidth;
    int contentWidth = 0;
    int contentHeight = 0;
};

MeterLayout layoutMeter(const MeterSettings& settings);

}  // namespace corvex::rangeview
