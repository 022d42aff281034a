// Editions: the per-user "OEMMode" bits choose the titles and artwork of the
// programs. Artwork tests 0x04, 0x08, 0x10 in that order; titles test 0x08
// before 0x10.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvex::edition {

inline constexpr std::uint32_t kArtworkA = 0x04;      // other artwork sizes, no driver core dump
inline constexpr std::uint32_t kStratoline = 0x08;    // "Stratoline Diagnostics"
inline constexpr std::uint32_t kCorvexTitles = 0x10;  // "Corvex Kestra Client Utility"

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// Which edition names the windows: Stratoline first, then the product names.
enum class Titles { kPlain, kStratoline, kCorvex };

constexpr Titles titlesFor(std::uint32_t oemMode) {
    if ((oemMode & kStratoline) != 0) {
        return Titles::kStratoline;
    }
    if ((oemMode & kCorvexTitles) != 0) {
        return Titles::kCorvex;
    }
    return Titles::kPlain;
}

// The small logo ("\KestraLogoSmall.BMP") of the selection dialog and About.
constexpr Size smallLogoSize(std::uint32_t oemMode) {
    if ((oemMode & kArtworkA) != 0) {
        return {167, 64};
    }
    if ((oemMode & kStratoline) != 0) {
        return {140, 86};
    }
    if ((oemMode & kCorvexTitles) != 0) {
        return {167, 96};
    }
    return {168, 58};
}

// The small logo sits centred across the client area and in the top 100
// pixels.
constexpr int smallLogoLeft(int clientWidth, Size logo) {
    return (clientWidth - logo.width) / 2;
}
constexpr int smallLogoTop(Size logo) {
    return (100 - logo.height) / 2;
}

inline constexpr std::string_view kSmallLogoFile = "\\KestraLogoSmall.BMP";
inline constexpr std::string_view kLargeLogoFile = "\\KestraLogoLarge.BMP";
inline constexpr std::string_view kIconFile = "\\KestraIcon.ico";

static_assert(smallLogoSize(kArtworkA | kStratoline) == Size{167, 64}, "artwork: 0x04 first");
static_assert(titlesFor(kStratoline | kCorvexTitles) == Titles::kStratoline,
              "titles: 0x08 before 0x10");

}  // namespace corvex::edition
