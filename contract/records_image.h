// The stored record image: a configuration set (configuration, SSID list and
// access point list) kept as text in the registry values "zFlags1" to
// "zFlags5". The client utility writes it when it saves the properties; the
// driver reads it at start and, when valid, takes the three records from it.
//
// The image is 288 bytes:
//   0-1      u16 checksum, the 16-bit sum of image bytes 2..287 (unsigned)
//   2-157    configuration record (156 bytes)
//   158-261  SSID list record (104 bytes)
//   262-287  access point list record (26 bytes)
// As text it is two upper-case hexadecimal digits per byte, high digit first,
// 576 characters split into five strings of 4, 254, 58, 208 and 52 characters
// (zFlags1 = the checksum, zFlags2 + zFlags3 = the configuration, zFlags4 =
// the SSID list, zFlags5 = the access point list).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/records_config.h"

namespace corvex {

inline constexpr std::size_t kImageBytes = 288;
inline constexpr std::size_t kImageSlots = 5;
// Characters of "zFlags1" .. "zFlags5".
inline constexpr std::array<std::size_t, kImageSlots> kImageSlotChars{4, 254, 58, 208, 52};
// Image byte offsets of the three records.
inline constexpr std::size_t kImageConfigAt = 2;
inline constexpr std::size_t kImageSsidsAt = kImageConfigAt + CfgX200::kSize;
inline constexpr std::size_t kImageApsAt = kImageSsidsAt + SsidList::kSize;

static_assert(kImageApsAt + ApList::kSize == kImageBytes);
static_assert(kImageSlotChars[0] + kImageSlotChars[1] + kImageSlotChars[2] + kImageSlotChars[3] +
                  kImageSlotChars[4] ==
              2 * kImageBytes);

using ImageBytes = std::array<std::uint8_t, kImageBytes>;
// The five registry strings, "zFlags1" first.
using ImageStrings = std::array<std::string, kImageSlots>;

// The 16-bit sum of image bytes 2..287, each taken as an unsigned byte.
std::uint16_t imageChecksum(const ImageBytes& image) noexcept;

// The 288-byte image of a configuration set, checksum in bytes 0-1
// (little-endian). The records are taken as they are, length words included.
ImageBytes encodeImageBytes(const ConfigSet& set) noexcept;

// The five strings of a configuration set. A checksum of 0x1234 gives
// "zFlags1" = "3412".
ImageStrings encodeImage(const ConfigSet& set);

// Whether decoding demands a matching checksum. The driver does; the client
// utility's reading of its stored profiles does not compare it.
enum class ImageCheck { kChecksum, kNone };

// Decodes the five strings back into a configuration set. Each string must be
// present and non-empty and fill its slot (characters beyond the slot's width
// are not read, as the driver's keyword reading keeps only that many). Digits
// are '0'-'9', 'A'-'F', 'a'-'f'; any other character counts as digit F. With
// ImageCheck::kChecksum the stored checksum must match the sum of the bytes.
// Anything else gives nullopt ("invalid"). The records come back exactly as
// stored, length words included.
std::optional<ConfigSet> decodeImage(std::span<const std::string_view, kImageSlots> strings,
                                     ImageCheck check = ImageCheck::kChecksum);
std::optional<ConfigSet> decodeImage(const ImageStrings& strings,
                                     ImageCheck check = ImageCheck::kChecksum);

}  // namespace corvex
