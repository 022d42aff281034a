// Colours as the windows give them: COLORREF values 0x00BBGGRR (red in the
// lowest byte).
#pragma once

#include <QColor>

#include <cstdint>

namespace corvex::kestra {

using COLORREF = std::uint32_t;

// Each component is masked to 8 bits, so 256 becomes 0 and -1 becomes 255; rgb(0xFF, 0x68, 0x20)
// gives 0x2068FF.
constexpr COLORREF rgb(int r, int g, int b) {
    return static_cast<COLORREF>(r & 0xFF) | static_cast<COLORREF>(g & 0xFF) << 8 |
           static_cast<COLORREF>(b & 0xFF) << 16;
}
constexpr int redOf(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int greenOf(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int blueOf(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// QColor takes red, green and blue in that order, which undoes the reversed byte order; the top
// byte is ignored.
inline QColor toQColor(COLORREF c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

// Colours of the controls.
inline constexpr COLORREF kRed = 0x0000FF;
inline constexpr COLORREF kGreen = 0x00FF00;
inline constexpr COLORREF kBlue = 0xFF0000;
inline constexpr COLORREF kYellow = 0x00FFFF;
inline constexpr COLORREF kOrange = 0x2068FF;
inline constexpr COLORREF kDarkGreen = 0x008000;
inline constexpr COLORREF kBlack = 0x000000;
inline constexpr COLORREF kWhite = 0xFFFFFF;
// The system's button-face colour.
inline constexpr COLORREF kButtonFace = 0xC0C0C0;

// These checks fail the build if the packing and the component accessors ever disagree on the byte
// order.
static_assert(rgb(0xFF, 0x68, 0x20) == kOrange);
static_assert(redOf(kOrange) == 0xFF && greenOf(kOrange) == 0x68 && blueOf(kOrange) == 0x20);

}  // namespace corvex::kestra
