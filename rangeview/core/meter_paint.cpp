/*
 * Holds the meter's colour choices, the chart's trail ring and the conversions from a sample's
 * figures to bar and chart values. ChartHistory overwrites its oldest point once 50 are stored,
 * and points() rebuilds oldest-first order from the write index.
 */
#include "rangeview/core/meter_paint.h"

#include <algorithm>

namespace corvex::rangeview {

Rgb ratingColour(quality::LinkRating rating) {
    switch (rating) {
        case quality::LinkRating::kExcellent:
            return kGreen;
        case quality::LinkRating::kGood:
            return kYellow;
        case quality::LinkRating::kFair:
            return kOrange;
        case quality::LinkRating::kPoor:
            // Poor, and any value the switch does not list, paint red.
            break;
    }
    return kRed;
}

Rgb barColour(unsigned value) {
    if (value > quality::kExcellentAbove) {
        return kGreen;
    }
    if (value > quality::kGoodAbove) {
        return kYellow;
    }
    if (value > quality::kFairAbove) {
        return kOrange;
    }
    return kRed;
}

void ChartHistory::add(ChartPoint point) {
    ring_[next_] = point;
    next_ = (next_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
}

void ChartHistory::clear() {
    // Only the indices are reset; old points stay in ring_, but count_ hides them.
    next_ = 0;
    count_ = 0;
}

std::vector<ChartPoint> ChartHistory::points() const {
    std::vector<ChartPoint> out;
    out.reserve(count_);
    // After 53 adds, next_ is 3 and count_ is 50, so the oldest point is at (3 + 50 - 50) % 50 =
    // 3.
    const std::size_t first = (next_ + kCapacity - count_) % kCapacity;
    for (std::size_t i = 0; i < count_; ++i) {
        out.push_back(ring_[(first + i) % kCapacity]);
    }
    return out;
}

BarPaint barPaint(std::string_view label, bool linked, unsigned value) {
    BarPaint bar;
    bar.label = std::string(label);
    if (!linked) {
        bar.text = 0;
        bar.fill = 100;
        bar.colour = kRed;
        return bar;
    }
    // A value above 100 is both written and filled as 100.
    bar.text = std::min(value, 100U);
    bar.fill = bar.text;
    bar.colour = barColour(bar.text);
    return bar;
}

int chartCoordinate(unsigned percent) {
    return percent >= 100 ? kChartTop : static_cast<int>(percent);
}

}  // namespace corvex::rangeview
