// The meter window's panes as images: each pane draws itself into a QImage
// of its own size from one MeterPaint, by the meter's drawing rules. No
// widgets: the window's view only copies the images to the screen.
#pragma once

#include <QFont>
#include <QImage>

#include <memory>
#include <vector>

#include "rangeview/core/meter_paint.h"

namespace corvex::rangeview::panes {

// The meter's font: the installed sans font at a point size, normal or bold.
QFont meterFont(int pointSize, bool bold = false);
QColor toQColor(const Rgb& rgb);

class Pane {
  public:
    explicit Pane(const PaneRect& rect);
    virtual ~Pane() = default;
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    const PaneRect& rect() const { return rect_; }
    const QImage& image() const { return image_; }
    // Draws the pane's part of `paint` into its image.
    virtual void render(const MeterPaint& paint) = 0;

  protected:
    PaneRect rect_;
    QImage image_;
};

// A bar: the fill along its length and a grey strip carrying its text.
class BarPane : public Pane {
  public:
    enum class Direction { kHorizontal, kVertical };
    BarPane(const PaneRect& rect, Direction direction);
    void render(const MeterPaint& paint) override;

  private:
    Direction direction_;
};

class RatingChartPane : public Pane {
  public:
    using Pane::Pane;
    void render(const MeterPaint& paint) override;
};

class MessageBarPane : public Pane {
  public:
    using Pane::Pane;
    void render(const MeterPaint& paint) override;
};

class RetryPane : public Pane {
  public:
    RetryPane(const PaneRect& rect, bool transmit);
    void render(const MeterPaint& paint) override;

  private:
    bool transmit_;
};

// Every pane of one layout.
class MeterPanes {
  public:
    // Renders the painted panes, making them anew when the layout changed.
    void render(const MeterPaint& paint);
    // The painted panes, in drawing order.
    const std::vector<std::unique_ptr<Pane>>& panes() const { return panes_; }

  private:
    void build(const MeterLayout& layout);

    std::vector<std::unique_ptr<Pane>> panes_;
    bool built_ = false;
    MeterLayout layout_;
};

}  // namespace corvex::rangeview::panes
