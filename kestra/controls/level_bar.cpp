/*
 * Computes the meter's picture from its fields alone. paint fills the whole area with the button
 * face when the position is outside the range. Otherwise it lays gradientSteps colour bands across
 * the full width, stops after the band that crosses filledWidth, and fills the rest with the
 * background colour. Finally it centres text() in the text colour if showText is set.
 */
#include "kestra/controls/level_bar.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvex::kestra {

int LevelBar::gradientSteps() const {
    // Red 0xFF to blue: the red and blue components each differ by 255, so there are 255 bands.
    const int n = std::max({std::abs(redOf(endColor) - redOf(startColor)),
                            std::abs(greenOf(endColor) - greenOf(startColor)),
                            std::abs(blueOf(endColor) - blueOf(startColor))});
    // Equal ends would give no band at all (and a division by zero).
    return std::max(n, 1);
}

int LevelBar::filledWidth(int width) const {
    // An empty range (or an upper bound of 0) fills nothing rather than
    // dividing by zero.
    if (upper <= lower || upper == 0) {
        return 0;
    }
    // The position is divided by upper, not by upper - lower: with upper 100, position 40 and a
    // width of 200, 80 pixels are filled.
    const double filled = static_cast<double>(position) / upper * width;
    return std::clamp(static_cast<int>(filled), 0, width);
}

std::string LevelBar::text() const {
    if (!hasValue) {
        return "Not Associated";
    }
    char buffer[32];
    if (dbmMode) {
        // A position of 100 or more adds "> " in front; a magnitude of 90 gives "-90 dBm".
        std::snprintf(buffer, sizeof buffer, position >= 100 ? "> -%d dBm" : "-%d dBm",
                      dbmMagnitude);
    } else {
        // A position of 37 with an upper bound of 50 gives "74%"; an upper bound of 0 gives "0%".
        const double percent = upper == 0 ? 0.0 : position * 100.0 / upper;
        std::snprintf(buffer, sizeof buffer, "%.0f%%", percent);
    }
    return buffer;
}

void LevelBar::paint(QImage& image, const QFont& font) const {
    if (hidden) {
        return;
    }
    // Painter coordinates are in device-independent pixels, so the area is measured in them, not
    // in image pixels.
    const QSize client = image.deviceIndependentSize().toSize();
    const int width = client.width();
    const int height = client.height();
    QPainter p(&image);
    if (position < lower || position > upper) {
        p.fillRect(0, 0, width, height, toQColor(kButtonFace));
    } else {
        const int filled = filledWidth(width);
        int paintedTo = 0;
        if (filled > 0) {
            const int n = gradientSteps();
            const double stepR = static_cast<double>(redOf(endColor) - redOf(startColor)) / n;
            const double stepG = static_cast<double>(greenOf(endColor) - greenOf(startColor)) / n;
            const double stepB = static_cast<double>(blueOf(endColor) - blueOf(startColor)) / n;
            for (int i = 0; i < n; ++i) {
                // Band edges are spread over the full width, so the gradient stays fixed while the
                // fill uncovers more of it. With more bands than pixels, some bands are zero wide.
                // The long long products cannot overflow.
                const int left = static_cast<int>(static_cast<long long>(i) * width / n);
                const int right = static_cast<int>(static_cast<long long>(i + 1) * width / n);
                const QColor band(
                    std::clamp(static_cast<int>(redOf(startColor) + i * stepR), 0, 255),
                    std::clamp(static_cast<int>(greenOf(startColor) + i * stepG), 0, 255),
                    std::clamp(static_cast<int>(blueOf(startColor) + i * stepB), 0, 255));
                p.fillRect(left, 0, right - left, height, band);
                paintedTo = right;
                // The band that crosses the filled width is painted whole.
                if (right > filled) {
                    break;
                }
            }
        }
        // The background starts where the last band ended, or at 0 when nothing is filled.
        p.fillRect(paintedTo, 0, width - paintedTo, height, toQColor(backgroundColor));
    }
    if (showText) {
        // Crisp glyphs entirely in the text colour, as the host draws them.
        QFont crisp(font);
        crisp.setStyleStrategy(QFont::NoAntialias);
        p.setFont(crisp);
        p.setPen(toQColor(textColor));
        // The text is built as Latin-1, which covers every character text() produces.
        p.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextSingleLine,
                   QString::fromLatin1(text().c_str()));
    }
}

}  // namespace corvex::kestra
