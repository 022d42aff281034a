/*
 * Draws the meter window's panes, each into its own RGB32 image, from one MeterPaint. MeterPanes
 * turns a MeterLayout into a list of panes, one for each rectangle marked as painted, and keeps
 * that layout. When a paint arrives whose rectangles differ from the kept ones, the list is built
 * again. Every pane then picks its own part of the shared paint: a bar's direction chooses the
 * quality or the strength figures, and a retry pane's transmit flag chooses the TX or the RX
 * figures.
 */
#include "rangeview/panes/meter_panes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <string>

namespace corvex::rangeview::panes {

namespace {

// Latin-1 maps each byte to one character, and the length is passed, so the view needs no
// terminating null.
QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Only these rectangles and the message text width decide whether the panes are made anew; a
// layout that differs only in other fields keeps the existing panes.
bool sameRects(const MeterLayout& a, const MeterLayout& b) {
    return a.strengthBar == b.strengthBar && a.qualityBar == b.qualityBar &&
           a.ratingChart == b.ratingChart && a.messageBar == b.messageBar &&
           a.txRetry == b.txRetry && a.rxRetry == b.rxRetry &&
           a.messageTextWidth == b.messageTextWidth;
}

}  // namespace

QFont meterFont(int pointSize, bool bold) {
    // The style hint lets Qt fall back to any installed sans font when no family of this name
    // exists.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QColor toQColor(const Rgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

Pane::Pane(const PaneRect& rect)
    : rect_(rect), image_(rect.width, rect.height, QImage::Format_RGB32) {
    image_.fill(toQColor(kBackground));
}

// ---- Bars -------------------------------------------------------------------------------------

BarPane::BarPane(const PaneRect& rect, Direction direction) : Pane(rect), direction_(direction) {}

void BarPane::render(const MeterPaint& paint) {
    const bool horizontal = direction_ == Direction::kHorizontal;
    // A horizontal bar shows the quality figures and a vertical one the strength figures.
    const BarPaint& bar = horizontal ? paint.qualityBar : paint.strengthBar;
    QPainter p(&image_);
    const QFont font = meterFont(8);
    p.setFont(font);
    const QFontMetrics fm(font);
    // The strip is as high as the text; the text is centred along the bar.
    const int strip = fm.height() + 1;
    // The width of the label with "100%" centres the text, so it does not shift as the shown
    // number gets shorter or longer.
    const QString full = text(bar.label) + QStringLiteral("100%");
    const QString shown = text(bar.label) + QString::number(bar.text) + QStringLiteral("%");
    const int w = image_.width();
    const int h = image_.height();
    const QColor colour = toQColor(bar.colour);
    const QColor black = toQColor(kBlack);
    if (horizontal) {
        // The fill is a percentage of the width: 50 on a 240-pixel bar fills columns 0 to 119.
        const int filled = static_cast<int>(bar.fill) * w / 100;
        p.fillRect(0, 0, filled, h - strip, colour);
        p.fillRect(filled, 0, w - filled, h - strip, black);
        p.fillRect(0, h - strip, w, strip, toQColor(kBackground));
        // The text starts at the left edge when it is wider than the bar.
        const int along = std::max(0, (w - fm.horizontalAdvance(full)) / 2);
        p.setPen(black);
        p.drawText(QRect(along, h - strip, w - along, strip), Qt::AlignLeft | Qt::AlignTop, shown);
        return;
    }
    // Vertical: the strip along the left edge, the fill rising from the bottom.
    const int filled = static_cast<int>(bar.fill) * h / 100;
    p.fillRect(strip, h - filled, w - strip, filled, colour);
    p.fillRect(strip, 0, w - strip, h - filled, black);
    p.fillRect(0, 0, strip, h, toQColor(kBackground));
    const int along = std::max(0, (h - fm.horizontalAdvance(full)) / 2);
    // Turned a quarter clockwise: the text reads downwards, its tops to the right.
    p.translate(strip - 1, 0);
    p.rotate(90);
    p.setPen(black);
    p.drawText(QRect(along, 0, h - along, strip), Qt::AlignLeft | Qt::AlignTop, shown);
}

// ---- Rating chart -----------------------------------------------------------------------------

void RatingChartPane::render(const MeterPaint& paint) {
    const ChartPaint& chart = paint.chart;
    QPainter p(&image_);
    const QFont font = meterFont(8);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int w = image_.width();
    const int h = image_.height();
    const QColor black = toQColor(kBlack);
    p.setPen(black);
    // Each label ends 7 pixels from the right edge, just above a bottom edge.
    const auto label = [&](std::string_view words, int bottom) {
        const QString s = text(words);
        const int x = w - kChartLabelInset - fm.horizontalAdvance(s);
        p.drawText(QRect(x, bottom - fm.height(), fm.horizontalAdvance(s), fm.height()),
                   Qt::AlignLeft | Qt::AlignBottom, s);
    };
    // The whole chart starts red with the Poor label. Each region then paints its rectangle from
    // its threshold to the right and upwards over the ones already drawn, so the order of
    // kChartRegions decides which colour shows.
    p.fillRect(0, 0, w, h, toQColor(kRed));
    label(kPoorLabel, h);
    for (const ChartRegion& region : kChartRegions) {
        // A threshold of 20 on a 240-pixel chart gives left 48 and bottom 192, so (48, 100) falls
        // in the region and (60, 192) stays red.
        const int left = w * static_cast<int>(region.threshold) / 100;
        const int bottom = h - h * static_cast<int>(region.threshold) / 100;
        p.fillRect(left, 0, w - left, bottom, toQColor(region.colour));
        label(region.label, bottom);
    }
    if (!chart.linked) {
        return;
    }
    // Quality runs along x and strength runs upwards. At 98 on 240 pixels, x is 235 and y is 2 *
    // 240 / 100 = 4.
    const auto px = [w](int quality) { return quality * w / 100; };
    const auto py = [h](int strength) { return (100 - strength) * h / 100; };
    if (chart.history) {
        for (const ChartPoint& point : chart.trail) {
            p.fillRect(px(point.quality), py(point.strength), 2, 2, black);
        }
    }
    const int x = px(chart.current.quality);
    const int y = py(chart.current.strength);
    p.setPen(QPen(black, 2));
    p.drawLine(0, h, x, y);
    // The dot sits 2 left of and 2 below the point, then moves 4 inwards when within 4 pixels of
    // the left or top edge: (235, 4) gives (233, 6).
    int cx = x - 2;
    int cy = y + 2;
    if (cx < 4) {
        cx += 4;
    }
    if (cy < 4) {
        cy += 4;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(black);
    // With antialiasing off, the 8 by 8 dot keeps a plain black edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawEllipse(QRect(cx - 4, cy - 4, 8, 8));
}

// ---- Message bar ------------------------------------------------------------------------------

void MessageBarPane::render(const MeterPaint& paint) {
    const MessagePaint& message = paint.message;
    image_.fill(toQColor(kBackground));
    QPainter p(&image_);
    const QFont font = meterFont(8);
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(toQColor(kBlack));
    // The text is inset by half an average character width on the left and 5 pixels at top and
    // bottom, and it wraps at message.textWidth.
    const int left = fm.averageCharWidth() / 2;
    const QRect area(left, 5, message.textWidth - left, image_.height() - 10);
    QRect used;
    // `used` receives the box the wrapped text took, so the bold word can start on the line below
    // it.
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text(message.text), &used);
    if (!message.linked || message.word.empty()) {
        return;
    }
    const QFont bold = meterFont(9, true);
    p.setFont(bold);
    // When the text fills the area the height is clamped to 0, and Qt may then draw nothing.
    const QRect below(left, used.bottom() + 1, area.width(),
                      std::max(0, area.bottom() - used.bottom()));
    p.drawText(below, Qt::AlignLeft | Qt::AlignTop, text(message.word));
}

// ---- Retry panes ------------------------------------------------------------------------------

RetryPane::RetryPane(const PaneRect& rect, bool transmit) : Pane(rect), transmit_(transmit) {}

void RetryPane::render(const MeterPaint& paint) {
    const RetryPaint& retry = transmit_ ? paint.txRetry : paint.rxRetry;
    image_.fill(toQColor(kBackground));
    QPainter p(&image_);
    p.setFont(meterFont(8));
    const int w = image_.width();
    const int h = image_.height();
    // A dark grey band over two thirds of the height less 10, then a black
    // band ending 10 pixels above the bottom.
    const int split = (h - 10) * 2 / 3;
    const QRect upper(10, 0, w - 20, split);
    const QRect lower(10, split, w - 20, h - 10 - split);
    p.fillRect(upper, toQColor(kDarkGrey));
    p.fillRect(lower, toQColor(kBlack));
    p.setPen(toQColor(kWhite));
    p.drawText(upper, Qt::AlignCenter | Qt::TextWordWrap, text(retry.label));
    p.drawText(lower, Qt::AlignCenter, QString::number(retry.value) + QStringLiteral("%"));
}

// ---- All panes --------------------------------------------------------------------------------

void MeterPanes::build(const MeterLayout& layout) {
    // The order of the pushes is the drawing order that panes() reports: retry panes, then the
    // bars, the message bar and the chart.
    panes_.clear();
    if (layout.txRetry.painted) {
        panes_.push_back(std::make_unique<RetryPane>(layout.txRetry, true));
    }
    if (layout.rxRetry.painted) {
        panes_.push_back(std::make_unique<RetryPane>(layout.rxRetry, false));
    }
    if (layout.qualityBar.painted) {
        panes_.push_back(
            std::make_unique<BarPane>(layout.qualityBar, BarPane::Direction::kHorizontal));
    }
    if (layout.strengthBar.painted) {
        panes_.push_back(
            std::make_unique<BarPane>(layout.strengthBar, BarPane::Direction::kVertical));
    }
    if (layout.messageBar.painted) {
        panes_.push_back(std::make_unique<MessageBarPane>(layout.messageBar));
    }
    if (layout.ratingChart.painted) {
        panes_.push_back(std::make_unique<RatingChartPane>(layout.ratingChart));
    }
    // The kept layout is what later paints are compared against.
    layout_ = layout;
    built_ = true;
}

void MeterPanes::render(const MeterPaint& paint) {
    // The first render always builds. Building again throws away the old panes and their images.
    if (!built_ || !sameRects(layout_, paint.layout)) {
        build(paint.layout);
    }
    for (const auto& pane : panes_) {
        pane->render(paint);
    }
}

}  // namespace corvex::rangeview::panes
