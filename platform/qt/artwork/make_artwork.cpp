// Draws the programs' bitmaps and icons into a data folder:
//   corvex_make_artwork <data folder>
// The pictures are simple and flat, kept to a small palette so that the 8-bit
// bitmaps stay small. Run it (target corvex_artwork) after changing a picture
// and commit the files it writes.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/qt/artwork/artwork_files.h"

namespace {

using corvex::artwork::File;
using corvex::artwork::Look;

// Each edition's colours: the gradient's top and bottom, the ink for text and outlines, and the
// accent for the emblem.
struct Palette {
    QColor top;
    QColor bottom;
    QColor ink;
    QColor accent;
};

// Editions keep their own colours: the plain edition blue, the "A" artwork
// set teal, Stratoline violet.
Palette paletteFor(const File& f) {
    const QString path = f.path;
    const QString title = f.title;
    // The first test wins. res/RangeView/143.ico has a one-letter title but still gets the violet
    // set through its path.
    if (title.startsWith("Stratoline") || path.endsWith("/143.ico") || path.endsWith("/157.ico")) {
        return {QColor(58, 30, 96), QColor(132, 92, 176), Qt::white, QColor(255, 200, 64)};
    }
    // These are substring tests on the path. res/Lockly/130.ico contains "/130." and so turns teal
    // like the bitmaps, while res/Lockly/128.ico falls through to blue.
    if (path.contains("/129.") || path.contains("/130.") || path.contains("Lockly/134") ||
        path.contains("Lockly/133")) {
        return {QColor(0, 72, 80), QColor(40, 150, 150), Qt::white, QColor(255, 230, 120)};
    }
    return {QColor(12, 40, 104), QColor(70, 130, 200), Qt::white, QColor(255, 210, 80)};
}

void background(QPainter& p, const QRect& r, const Palette& pal) {
    // The gradient runs vertically, from the top colour at the upper edge to the bottom colour at
    // the lower edge.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, pal.top);
    g.setColorAt(1, pal.bottom);
    p.fillRect(r, g);
}

// Radio waves leaving a point towards the right.
void waves(QPainter& p, QPointF from, double step, int count, const QColor& c) {
    // Draws count arcs of radius step, 2·step and so on, each sweeping 80° around the rightward
    // direction, since Qt angles are sixteenths of a degree counter-clockwise from three o'clock.
    // A dot of radius step/3 marks the source. On the large logo the step is 116·0.12 = 13.92,
    // giving pens 3.48 wide.
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        QPen pen(c, std::max(1.0, step / 4));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double r = step * i;
        p.drawArc(QRectF(from.x() - r, from.y() - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(from, step / 3, step / 3);
}

// A falcon gliding, seen from below: angled wings with pointed tips, a
// narrow tail.
void bird(QPainter& p, QPointF c, double s, const QColor& colour) {
    // Half of the outline, in units of s relative to c, where negative y points up; these are the
    // right wing's points from the nose towards the tail.
    const QPointF right[] = {{0.10, -0.28}, {0.55, -0.34}, {1.00, 0.08}, {0.62, -0.04},
                             {0.36, 0.06},  {0.10, 0.14},  {0.17, 0.58}};
    QPolygonF outline;
    outline << c + QPointF(0, -0.44) * s;
    for (const QPointF& pt : right) {
        outline << c + pt * s;
    }
    // The left side mirrors x and is walked in reverse, so the polygon goes round its edge once
    // without crossing itself.
    for (int i = static_cast<int>(std::size(right)) - 1; i >= 0; --i) {
        outline << c + QPointF(-right[i].x(), right[i].y()) * s;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(outline);
}

// Four level bars, red to green, rising.
void bars(QPainter& p, const QRectF& r) {
    const QColor colours[] = {QColor(255, 0, 0), QColor(255, 104, 32), QColor(255, 255, 0),
                              QColor(0, 255, 0)};
    // Each bar takes a quarter of the width with 15% margins, and the heights rise from 1/4 to all
    // of it. A 40-wide box gives bars 7 wide starting at 1.5, 11.5, 21.5 and 31.5.
    const double w = r.width() / 4;
    for (int i = 0; i < 4; ++i) {
        const double h = r.height() * (i + 1) / 4;
        p.fillRect(QRectF(r.left() + i * w + w * 0.15, r.bottom() - h, w * 0.7, h), colours[i]);
    }
}

// The shackle is an upper half arc over the middle 56% of the width, with two short legs reaching
// into the body, which fills the lower 55%. A keyhole dot is drawn darker than the shackle.
void padlock(QPainter& p, const QRectF& r, const QColor& body, const QColor& shackle) {
    const double w = r.width();
    const double h = r.height();
    QPen pen(shackle, std::max(2.0, w * 0.14));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left() + w * 0.22, r.top(), w * 0.56, h * 0.7), 0, 180 * 16);
    p.drawLine(QPointF(r.left() + w * 0.22, r.top() + h * 0.35),
               QPointF(r.left() + w * 0.22, r.top() + h * 0.5));
    p.drawLine(QPointF(r.left() + w * 0.78, r.top() + h * 0.35),
               QPointF(r.left() + w * 0.78, r.top() + h * 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(r.left(), r.top() + h * 0.45, w, h * 0.55), w * 0.1, w * 0.1);
    p.setBrush(shackle.darker(250));
    p.drawEllipse(QPointF(r.center().x(), r.top() + h * 0.68), w * 0.09, w * 0.09);
}

void text(QPainter& p, const QRectF& r, const QString& s, double pixelSize, bool bold,
          const QColor& c, Qt::Alignment align = Qt::AlignCenter) {
    QFont font("DejaVu Sans");
    // Starts from the asked size, never below 6 px, and shrinks one pixel at a time until the text
    // fits the box width or 6 px is reached.
    font.setPixelSize(std::max(6, static_cast<int>(pixelSize)));
    font.setBold(bold);
    // Shrink until the text fits the box.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(s) > r.width()) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    p.setFont(font);
    p.setPen(c);
    p.drawText(r, align, s);
}

QImage draw(const File& f) {
    // Icons keep an alpha channel so their rounded corners can stay transparent; bitmaps use an
    // opaque format.
    const bool icon =
        f.look == Look::KestraIcon || f.look == Look::MeterIcon || f.look == Look::LockIcon;
    QImage img(f.width, f.height, icon ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Palette pal = paletteFor(f);
    const QRectF all(0, 0, f.width, f.height);
    const double w = f.width;
    const double h = f.height;

    switch (f.look) {
        case Look::KestraSmall:
        case Look::KestraLarge: {
            background(p, img.rect(), pal);
            bird(p, QPointF(h * 0.62, h * 0.45), h * 0.5, pal.accent);
            // Radio waves only where there is room for them beside the name.
            const bool roomForWaves = w >= 250;
            if (roomForWaves) {
                waves(p, QPointF(w - h * 0.55, h * 0.5), h * 0.12, 3, pal.ink);
            }
            // The text box starts at 1.2h. Large logo: h=116, so it is 329-243.6 = 85.4 wide from
            // 139.2. Small logo: h=58, so it is 168-75.4 = 92.6 wide from 69.6.
            const QRectF words(h * 1.2, h * 0.08, w - h * (roomForWaves ? 2.1 : 1.3), h * 0.6);
            text(p, words, "Kestra", h * 0.42, true, pal.ink);
            text(p, QRectF(words.left(), h * 0.62, words.width(), h * 0.3), "Corvex Wireless",
                 h * 0.16, false, pal.ink);
            break;
        }
        case Look::MeterLogo:
        case Look::MeterBanner: {
            background(p, img.rect(), pal);
            // The bars' square is 70% of the height but at most 30% of the width: a 240×91 logo
            // gives min(63.7, 72) = 63.7.
            const double side = std::min(h * 0.7, w * 0.3);
            bars(p, QRectF(h * 0.15, (h - side) / 2, side, side));
            const QRectF words(side + h * 0.3, 0, w - side - h * 0.4, h);
            // The taller logos use 0.2 of the height and the banners 0.3, so 91·0.2 = 18.2 and
            // 60·0.3 = 18 come out about the same.
            text(p, words, f.title, h * (f.look == Look::MeterLogo ? 0.2 : 0.3), true, pal.ink);
            break;
        }
        case Look::LockBanner:
        case Look::LockPrompt: {
            background(p, img.rect(), pal);
            const double side = h * 0.7;
            padlock(p, QRectF(h * 0.2, h * 0.12, side * 0.8, side * 1.1), pal.accent, pal.ink);
            const QRectF words(side + h * 0.35, 0, w - side - h * 0.45, h);
            text(p, words, f.title, h * 0.32, true, pal.ink);
            break;
        }
        case Look::KestraIcon:
        case Look::MeterIcon:
        case Look::LockIcon: {
            QPainterPath round;
            // The background is clipped to a rounded rectangle inset by one pixel with 6 px
            // corners. Clipping is switched off again so the emblem is drawn uncut.
            round.addRoundedRect(all.adjusted(1, 1, -1, -1), 6, 6);
            p.setClipPath(round);
            background(p, img.rect(), pal);
            p.setClipping(false);
            if (f.look == Look::KestraIcon) {
                bird(p, QPointF(w * 0.5, h * 0.5), w * 0.42, pal.accent);
            } else if (f.look == Look::MeterIcon) {
                bars(p, all.adjusted(5, 6, -5, -5));
            } else {
                padlock(p, all.adjusted(8, 5, -8, -5), pal.accent, pal.ink);
            }
            break;
        }
    }
    p.end();
    return img;
}

bool save(const QImage& img, const File& f, const QString& root) {
    const QString path = root + "/" + f.path;
    // Creates subfolders such as res/Lockly before writing; if that fails, it shows up as the
    // writer's error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool icon = QString(f.path).endsWith(".ico");
    QImageWriter writer(path, icon ? "ico" : "bmp");
    // Bitmaps are reduced to 8-bit indexed colour with threshold dithering; icons are written as
    // drawn, alpha included.
    const QImage out =
        icon ? img : img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if (!writer.write(out)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    // An offscreen platform is used unless the caller chose one, so the tool needs no display. The
    // QGuiApplication must exist before any text is drawn.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    int failed = 0;
    // Every file is attempted even after a failure. The exit code is 1 when any file failed and 2
    // for wrong usage.
    for (const File& f : corvex::artwork::kFiles) {
        if (!save(draw(f), f, root)) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
