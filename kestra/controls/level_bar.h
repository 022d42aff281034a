// The level meter's state and painting: a horizontal bar filled from the left
// with a colour gradient, with the figure centred on it. CLevelBarCtrl shows
// it; tests paint it into an image and look at the pixels.
#pragma once

#include <QFont>
#include <QImage>

#include <string>

#include "kestra/controls/colorref.h"

namespace corvex::kestra {

struct LevelBar {
    int lower = 0;
    int upper = 100;
    int step = 10;  // kept, not used for drawing
    int position = 0;
    int dbmMagnitude = 0;
    COLORREF startColor = kRed;
    COLORREF endColor = kBlue;
    COLORREF backgroundColor = kButtonFace;
    COLORREF textColor = kWhite;
    bool dbmMode = false;
    bool showText = false;
    bool hidden = true;
    bool hasValue = false;

    // The number of gradient bands: the largest difference of one colour
    // component between the ends, at least one.
    int gradientSteps() const;
    // Width of the filled part for a client area `width` pixels wide; 0 when
    // the range is empty.
    int filledWidth(int width) const;
    // The figure: "%.0f%%", "-%d dBm", "> -%d dBm" or "Not Associated".
    std::string text() const;

    // Paints the client area into `image` in `font`, at the image's device
    // pixel ratio: the client area is the image's size in device-independent
    // pixels. A hidden meter leaves the image untouched.
    void paint(QImage& image, const QFont& font) const;
};

}  // namespace corvex::kestra
