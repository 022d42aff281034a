/*
 * Maps the OEM mode bits to edition titles and artwork, and turns the meter settings into pane
 * rectangles. The title functions go through edition::titlesFor, while artworkFor tests the bits
 * directly. layoutMeter places the bars and chart at the top left, the retry panes to their right,
 * the message bar below them and the logo centred at the bottom, and the widest of these sets
 * contentWidth.
 */
#include "rangeview/core/meter_layout.h"

#include <algorithm>

namespace corvex::rangeview {

std::string baseTitle(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "Stratoline Beamgauge";
        case edition::Titles::kCorvex:
            return "RangeView Meter";
        case edition::Titles::kPlain:
            // kPlain, and any value the switch does not list, fall through to the plain title.
            break;
    }
    return "RangeView";
}

std::string aboutTitle(std::uint32_t oemMode) {
    return edition::titlesFor(oemMode) == edition::Titles::kStratoline
               ? "About Stratoline Beamgauge"
               : "About RangeView Meter";
}

std::string preferencesTitle(std::uint32_t oemMode) {
    return edition::titlesFor(oemMode) == edition::Titles::kStratoline
               ? "Stratoline Beamgauge Preferences"
               : "RangeView Meter Preferences";
}

std::string selectAdapterTitle(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "Stratoline Beamgauge - Select A Wireless LAN Adapter Card";
        case edition::Titles::kCorvex:
            return "RangeView Meter - Select A Wireless LAN Adapter Card";
        case edition::Titles::kPlain:
            break;
    }
    return "RangeView - Select a wireless adapter card";
}

std::string aboutMenuText(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "&About Stratoline Beamgauge...";
        case edition::Titles::kCorvex:
            return "&About RangeView Meter...";
        case edition::Titles::kPlain:
            break;
    }
    return "&About RangeView";
}

Artwork artworkFor(std::uint32_t oemMode) {
    // When a mode has several artwork bits set, it gets the first match, so kArtworkA outranks
    // kStratoline and both outrank kCorvexTitles.
    if ((oemMode & edition::kArtworkA) != 0) {
        return {129, 130, 120, {240, 91}};
    }
    if ((oemMode & edition::kStratoline) != 0) {
        return {132, 133, 143, {251, 155}};
    }
    if ((oemMode & edition::kCorvexTitles) != 0) {
        return {135, 136, 120, {238, 135}};
    }
    return {101, 121, 120, {240, 91}};
}

SelectAdapterLook selectAdapterLook(std::uint32_t oemMode, std::string bannerFile) {
    // The banner is the About box's.
    return {selectAdapterTitle(oemMode), std::move(bannerFile), kBannerSize};
}

MeterLayout layoutMeter(const MeterSettings& s) {
    MeterLayout l;
    const bool strength = s.showStrengthBar != 0;
    const bool qualityBar = s.showQualityBar != 0;
    const bool chart = s.showRatingRect != 0;
    const bool message = s.showMsgBar != 0;
    const bool retry = s.displayRetryRates != 0;

    // The strength bar is vertical at the origin: kBarThickness wide and kBarLength tall.
    l.strengthBar = {strength, strength, 0, 0, kBarThickness, kBarLength};
    l.qualityBar = {
        qualityBar, qualityBar,   strength ? kBarThickness : 0, strength ? kBarLength : 0,
        kBarLength, kBarThickness};
    l.ratingChart = {chart, chart, kBarThickness, 0, kBarLength, kBarLength};
    // With both bars shown, belowBars is 240 + 32 = 272, which is the top of the message bar.
    const int belowBars = (strength ? kBarLength : 0) + (qualityBar ? kBarThickness : 0);
    l.messageBar = {message, message, 0, belowBars, kMessageBarWidth, kMessageBarHeight};
    // The retry panes start right of the strength bar and the chart: at 32 + 240 = 272 when both
    // are shown.
    const int retryX = (strength ? kBarThickness : 0) + (chart ? kBarLength : 0);
    const bool tx = s.showTxRetryPct != 0;
    const bool rx = s.showRxRetryPct != 0;
    // A retry pane exists by its own flag but is painted only when retry rates are displayed.
    l.txRetry = {tx, tx && retry, retryX, 0, kRetryPaneWidth, kRetryPaneHeight};
    // The rx pane drops one pane height whenever tx exists or retry rates are shown; otherwise it
    // sits at the top.
    l.rxRetry = {rx,
                 rx && retry,
                 retryX,
                 (tx || retry) ? kRetryPaneHeight : 0,
                 kRetryPaneWidth,
                 kRetryPaneHeight};
    l.corner = strength && qualityBar;
    l.messageTextWidth = retry ? kWideTextWidth : kNarrowTextWidth;

    const edition::Size logo = artworkFor(s.oemMode).logoSize;
    // With every pane and the retry rates shown, the width is 90 + 32 + 240 = 362, which is above
    // the 340 message minimum. A 240-wide logo then starts at x (362 - 240) / 2 = 61 and y 272 +
    // 60 = 332.
    int width = (retry ? kRetryPaneWidth : kBarThickness) + (strength ? kBarThickness : 0) +
                (qualityBar ? kBarLength : 0);
    width = std::max(width, logo.width);
    if (message) {
        width = std::max(width, kMinimumMessageWidth);
    }
    const int logoTop = belowBars + (message ? kMessageBarHeight : 0);
    l.contentWidth = width;
    l.contentHeight = logoTop + logo.height;
    l.logo = {true, true, (width - logo.width) / 2, logoTop, logo.width, logo.height};
    return l;
}

}  // namespace corvex::rangeview
