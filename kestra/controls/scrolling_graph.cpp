/*
 * Both graphs hold only a QImage and a few numbers. Each new value is clamped to the range, and
 * the picture is shifted kGraphScroll pixels left by copying rows. The freed right-hand columns
 * are refilled with background, and a bar kGraphBarWidth wide is drawn there from the bottom up.
 * HistoryGraph colours bars by fixed level bands over its hatched background. ThresholdGraph
 * colours them against its threshold and draws the red threshold line across the whole width again
 * after every bar.
 */
#include "kestra/controls/scrolling_graph.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace corvex::kestra {
namespace {

int clampTo(int value, int lower, int upper) {
    return std::min(std::max(value, lower), upper);
}

// Height of a bar for `value`: (value - lower) / (upper - lower) of the
// client height, truncated; nothing for an empty range.
int barHeight(int value, int lower, int upper, int height) {
    if (upper <= lower) {
        return 0;
    }
    // With a range of 0 to 100, a value of 37 and a height of 46, the bar is 17.02 pixels,
    // truncated to 17.
    const double h = static_cast<double>(value - lower) / (upper - lower) * height;
    return std::clamp(static_cast<int>(h), 0, height);
}

// Moves every row of `image` `by` pixels to the left.
void scrollLeft(QImage& image, int by) {
    const int width = image.width();
    // When the shift is the whole width or more, nothing is kept; the caller's refill then starts
    // at column 0.
    if (by >= width) {
        return;  // the caller refills the whole picture
    }
    // Bytes per pixel come from the depth, which is 4 for the RGB32 pictures here.
    const std::size_t pixel = static_cast<std::size_t>(image.depth() / 8);
    const std::size_t bytes = static_cast<std::size_t>(width - by) * pixel;
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        // memmove is needed because the source and destination overlap within the same row.
        std::memmove(line, line + static_cast<std::size_t>(by) * pixel, bytes);
    }
}

void drawBar(QImage& image, int h, COLORREF colour) {
    const int width = image.width();
    const int height = image.height();
    QPainter p(&image);
    // The bar occupies the first 2 of the 4 freed columns, and the other 2 stay background as the
    // gap; a height of 0 draws nothing.
    p.fillRect(width - kGraphScroll, height - h, kGraphBarWidth, h, toQColor(colour));
}

}  // namespace

// ----- HistoryGraph ---------------------------------------------------------

HistoryGraph::HistoryGraph(QSize client) : image_(client, QImage::Format_RGB32) {
    fillBackground(0, image_.width());
}

void HistoryGraph::fillBackground(int left, int width) {
    QPainter p(&image_);
    p.fillRect(left, 0, width, image_.height(), Qt::black);
    // With kHatchRow 4 and kHatchPeriod 8, the lines fall on rows 4, 12, 20, and so on.
    for (int y = kHatchRow; y < image_.height(); y += kHatchPeriod) {
        p.fillRect(left, y, width, 1, toQColor(kDarkGreen));
    }
}

void HistoryGraph::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // Only the first call clears the picture; later calls change the scale for new bars, while the
    // bars already drawn keep their old heights.
    if (!rangeSet_) {
        rangeSet_ = true;
        fillBackground(0, image_.width());
    }
}

COLORREF HistoryGraph::barColor(int value, bool inverted) {
    // The bands use the raw value, not its place in the range: 75 and up, 40 to 74, 20 to 39, and
    // below 20. A value of 30 is orange, or yellow when inverted.
    if (value >= 75) {
        return inverted ? kRed : kGreen;
    }
    if (value >= 40) {
        return inverted ? kOrange : kYellow;
    }
    if (value < 20) {
        return inverted ? kGreen : kRed;
    }
    return inverted ? kYellow : kOrange;
}

int HistoryGraph::add(int value, bool inverted) {
    const int previous = value_;
    value_ = clampTo(value, lower_, upper_);
    inverted_ = inverted;
    scrollLeft(image_, kGraphScroll);
    // For a picture narrower than 4 pixels, the column becomes 0 and the whole picture is
    // refilled.
    const int column = std::max(0, image_.width() - kGraphScroll);
    fillBackground(column, image_.width() - column);
    drawBar(image_, barHeight(value_, lower_, upper_, image_.height()), barColor(value_, inverted));
    return previous;
}

// ----- ThresholdGraph -------------------------------------------------------

ThresholdGraph::ThresholdGraph(QSize client) : image_(client, QImage::Format_RGB32) {
    // A new QImage's pixels are not initialised, so the picture is painted black.
    image_.fill(Qt::black);
}

void ThresholdGraph::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    if (!rangeSet_) {
        rangeSet_ = true;
        image_.fill(Qt::black);
    }
}

int ThresholdGraph::thresholdRow() const {
    // threshold / (upper - lower) of the height, from the bottom.
    if (upper_ <= lower_) {
        // For an empty range the row equals the height, outside the picture, so no line is drawn.
        return image_.height();
    }
    const double h = static_cast<double>(threshold_) / (upper_ - lower_) * image_.height();
    // Threshold 30, range 0 to 100, height 46: 13.8 truncates to 13, giving row 33. A threshold of
    // 0 gives row 46, which is not drawn.
    return image_.height() - static_cast<int>(h);
}

void ThresholdGraph::drawThreshold() {
    const int row = thresholdRow();
    if (row < 0 || row >= image_.height()) {
        return;
    }
    QPainter p(&image_);
    p.fillRect(0, row, image_.width(), 1, toQColor(kRed));
}

void ThresholdGraph::setThreshold(int percent) {
    threshold_ = percent;
    // Changing the threshold wipes all earlier bars, since they were coloured against the old one.
    image_.fill(Qt::black);
    drawThreshold();
}

void ThresholdGraph::addValue(int value) {
    value_ = clampTo(value, lower_, upper_);
    scrollLeft(image_, kGraphScroll);
    const int column = std::max(0, image_.width() - kGraphScroll);
    QPainter(&image_).fillRect(column, 0, image_.width() - column, image_.height(), Qt::black);
    drawBar(image_, barHeight(value_, lower_, upper_, image_.height()),
            value_ < threshold_ ? kYellow : kGreen);
    // The line is drawn after the bar so that it stays on top of it.
    drawThreshold();
}

}  // namespace corvex::kestra
