// What one paint of the meter window draws, as plain data: the panes' values,
// colours and texts, the chart's regions and trail. The window behaviour
// makes one MeterPaint per paint; the pane images are drawn from it alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/quality/link_rating.h"
#include "rangeview/core/meter_layout.h"

namespace corvex::rangeview {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBackground{192, 192, 192};
inline constexpr Rgb kDarkGrey{128, 128, 128};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kYellow{255, 255, 0};
inline constexpr Rgb kOrange{255, 128, 0};
inline constexpr Rgb kRed{255, 0, 0};

Rgb ratingColour(quality::LinkRating rating);
// A bar's colour by its own value: above 75 green, above 40 yellow, above 20
// orange, else red.
Rgb barColour(unsigned value);

// The chart's coloured regions over the red ground, each from its threshold
// to the top right corner.
struct ChartRegion {
    unsigned threshold;
    Rgb colour;
    std::string_view label;
};
inline constexpr std::string_view kPoorLabel = "Poor";
inline constexpr std::array<ChartRegion, 3> kChartRegions{{
    {quality::kFairAbove, kOrange, "Fair"},
    {quality::kGoodAbove, kYellow, "Good"},
    {quality::kExcellentAbove, kGreen, "Excellent"},
}};
// Labels end this far from the chart's right edge.
inline constexpr int kChartLabelInset = 7;
// A point at 100 is drawn at this value, inside the chart.
inline constexpr int kChartTop = 98;

// A chart point: quality (x) and strength (y), 0..98.
struct ChartPoint {
    int quality = 0;
    int strength = 0;
    bool operator==(const ChartPoint&) const = default;
};

// The chart's trail: a ring of the last 50 points.
class ChartHistory {
  public:
    static constexpr std::size_t kCapacity = 50;

    void add(ChartPoint point);
    void clear();
    std::size_t count() const { return count_; }
    // Oldest first.
    std::vector<ChartPoint> points() const;

  private:
    std::array<ChartPoint, kCapacity> ring_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

struct BarPaint {
    std::string label;  // "Signal Quality - "
    unsigned text = 0;  // the value written (0 without a link)
    unsigned fill = 0;  // the value filled (100 without a link)
    Rgb colour;
};

struct ChartPaint {
    bool linked = false;
    ChartPoint current;
    bool history = false;
    std::vector<ChartPoint> trail;
};

struct MessagePaint {
    bool linked = false;
    std::string text;
    std::string word;  // "EXCELLENT" ... "POOR"; empty without a link
    int textWidth = kNarrowTextWidth;
};

struct RetryPaint {
    std::string label;
    unsigned value = 0;
};

struct MeterPaint {
    MeterLayout layout;
    BarPaint qualityBar;
    BarPaint strengthBar;
    ChartPaint chart;
    MessagePaint message;
    RetryPaint txRetry;
    RetryPaint rxRetry;
};

inline constexpr std::string_view kNotAssociatedSentence =
    "Your Corvex Wireless Ethernet Adapter is Not Associated!";

// A bar's paint: without a link full red and reading 0.
BarPaint barPaint(std::string_view label, bool linked, unsigned value);
// The chart coordinate of a percentage: limited to 100, and 100 drawn as 98.
int chartCoordinate(unsigned percent);

}  // namespace corvex::rangeview
