// The two scrolling bar graphs' pictures. Each new value scrolls the picture
// 4 pixels to the left and draws a 2-pixel bar in the freed columns; the
// picture is the whole history (no list of past values is kept).
#pragma once

#include <QImage>
#include <QSize>

#include "kestra/controls/colorref.h"

namespace corvex::kestra {

inline constexpr int kGraphScroll = 4;    // pixels per value
inline constexpr int kGraphBarWidth = 2;  // the rest of each column is gap
// The history graph's background: dark green horizontal lines every
// kHatchPeriod rows (on rows where y % period == kHatchRow), black between.
inline constexpr int kHatchPeriod = 8;
inline constexpr int kHatchRow = 4;

// Recent values as bars coloured by level, on a hatched background.
class HistoryGraph {
  public:
    explicit HistoryGraph(QSize client);

    // Stores the range; the first call also clears the picture to the
    // background.
    void setRange(int lower, int upper);
    // Clamps `value` to the range, stores it, scrolls and draws its bar.
    // Returns the value stored before.
    int addValue(int value) { return add(value, false); }
    // The same with the inverted colours (for noise: more is worse).
    int addInvertedValue(int value) { return add(value, true); }

    // The colour of a bar: by level, tested from the top band down.
    static COLORREF barColor(int value, bool inverted);

    const QImage& image() const { return image_; }
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    int value() const { return value_; }

  private:
    int add(int value, bool inverted);
    void fillBackground(int left, int width);

    QImage image_;
    int lower_ = 0;
    int upper_ = 100;
    int value_ = 0;
    bool inverted_ = false;
    bool rangeSet_ = false;
};

// Recent values as bars on black, yellow below the threshold and green from
// it up, with the threshold as a red line across.
class ThresholdGraph {
  public:
    explicit ThresholdGraph(QSize client);

    // Stores the range; the first call also clears the picture to black.
    void setRange(int lower, int upper);
    // Clears the picture and draws the threshold line.
    void setThreshold(int percent);
    // Clamps, stores, scrolls, draws the bar and the threshold line again.
    void addValue(int value);

    // The row of the threshold line; outside the picture (not drawn) when
    // the threshold height is 0.
    int thresholdRow() const;

    const QImage& image() const { return image_; }
    int value() const { return value_; }
    int threshold() const { return threshold_; }

  private:
    void drawThreshold();

    QImage image_;
    int lower_ = 0;
    int upper_ = 100;
    int value_ = 0;
    int threshold_ = 0;
    bool rangeSet_ = false;
};

}  // namespace corvex::kestra
