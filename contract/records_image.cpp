/*
 * Packs the three configuration records into one checksummed byte image carried as hexadecimal
 * text across fixed-width string slots, and unpacks it again. Encoding copies each record to its
 * offset, stores the checksum in the first two bytes, then cuts the hex text into slots. Decoding
 * joins the slots, parses the hex, optionally verifies the checksum and copies the records out.
 */
#include "contract/records_image.h"

#include <algorithm>

namespace corvex {

std::uint16_t imageChecksum(const ImageBytes& image) noexcept {
    std::uint16_t sum = 0;
    // The sum starts at byte 2, so the checksum word never counts itself, and it wraps modulo
    // 65536.
    for (std::size_t i = 2; i < image.size(); ++i) {
        sum = static_cast<std::uint16_t>(sum + image[i]);
    }
    return sum;
}

ImageBytes encodeImageBytes(const ConfigSet& set) noexcept {
    ImageBytes image{};
    std::copy(set.config.bytes().begin(), set.config.bytes().end(), image.begin() + kImageConfigAt);
    std::copy(set.ssids.bytes().begin(), set.ssids.bytes().end(), image.begin() + kImageSsidsAt);
    std::copy(set.aps.bytes().begin(), set.aps.bytes().end(), image.begin() + kImageApsAt);
    // This must follow all three copies, since the sum covers them; any image bytes outside the
    // records stay zero.
    storeLe16(image.data(), imageChecksum(image));
    return image;
}

ImageStrings encodeImage(const ConfigSet& set) {
    const std::string text = hexText(encodeImageBytes(set));
    ImageStrings strings;
    std::size_t at = 0;
    for (std::size_t i = 0; i < kImageSlots; ++i) {
        strings[i] = text.substr(at, kImageSlotChars[i]);
        at += kImageSlotChars[i];
    }
    return strings;
}

std::optional<ConfigSet> decodeImage(std::span<const std::string_view, kImageSlots> strings,
                                     ImageCheck check) {
    // The five slots side by side make 576 characters, two per image byte.
    std::string text;
    text.reserve(2 * kImageBytes);
    for (std::size_t i = 0; i < kImageSlots; ++i) {
        if (strings[i].size() < kImageSlotChars[i]) {
            return std::nullopt;  // absent, empty or short: the slot is not filled
        }
        // Characters beyond a slot's width are ignored.
        text.append(strings[i].substr(0, kImageSlotChars[i]));
    }

    ImageBytes image{};
    for (std::size_t i = 0; i < kImageBytes; ++i) {
        // Anything that is not a hexadecimal digit counts as F.
        const std::uint8_t hi = hexDigitValue(text[2 * i]).value_or(0xF);
        const std::uint8_t lo = hexDigitValue(text[2 * i + 1]).value_or(0xF);
        // The pair 'A','7' gives 0xA7, and 'x','7' gives 0xF7.
        image[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    // Only kChecksum compares the stored word with the recomputed sum; with any other check the
    // image is used as parsed.
    if (check == ImageCheck::kChecksum && loadLe16(image.data()) != imageChecksum(image)) {
        return std::nullopt;
    }

    ConfigSet set;
    std::copy_n(image.begin() + kImageConfigAt, CfgX200::kSize, set.config.data());
    std::copy_n(image.begin() + kImageSsidsAt, SsidList::kSize, set.ssids.data());
    std::copy_n(image.begin() + kImageApsAt, ApList::kSize, set.aps.data());
    return set;
}

std::optional<ConfigSet> decodeImage(const ImageStrings& strings, ImageCheck check) {
    std::array<std::string_view, kImageSlots> views;
    std::copy(strings.begin(), strings.end(), views.begin());
    // Views the owned strings and hands them to the span overload, which does all the decoding.
    return decodeImage(std::span<const std::string_view, kImageSlots>(views), check);
}

}  // namespace corvex
