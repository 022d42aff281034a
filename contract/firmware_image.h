// The firmware image file (".img") of the adapter family.
//
// An image is exactly 128 KB: the four 32 KB flash segments the boot loader
// programs, streamed by the driver as 128 blocks of 1024 bytes. The first
// 512 bytes are a header inside the image; the rest is the firmware payload.
//
//   0x000  8 bytes  magic "BRNFWIMG"
//   0x008  u32      image size, 131072
//   0x00C  u32      CRC-32 (IEEE) of the whole image with this field zeroed
//   0x010  8 bytes  firmware version text, NUL-padded (capabilities 0x38)
//   0x018  u16      hardware level the firmware needs at least
//   0x01A  u16      header format, 1
//   0x020  32 bytes description, NUL-padded
//   0x162  u16      compatibility word of older images (0xFFFF when unused)
//   0x166  u16      compatibility word: the highest hardware level this
//                   firmware supports (0xFFFF: see 0x162)
//   0x200  ...      payload
//
// All values little-endian. Nothing here depends on the device model, so
// that the access library and the tools can check images with it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvex::fw {

inline constexpr std::size_t kImageBytes = 131072;
inline constexpr std::size_t kBlockBytes = 1024;
inline constexpr std::size_t kBlocks = kImageBytes / kBlockBytes;
inline constexpr std::size_t kSegmentBytes = 32768;
inline constexpr std::size_t kSegments = kImageBytes / kSegmentBytes;
static_assert(kBlocks == 128 && kSegments == 4);

inline constexpr std::array<std::uint8_t, 8> kMagic{'B', 'R', 'N', 'F', 'W', 'I', 'M', 'G'};
inline constexpr std::size_t kMagicOffset = 0x000;
inline constexpr std::size_t kSizeOffset = 0x008;
inline constexpr std::size_t kChecksumOffset = 0x00C;
inline constexpr std::size_t kVersionOffset = 0x010;
inline constexpr std::size_t kVersionBytes = 8;
inline constexpr std::size_t kRequiredLevelOffset = 0x018;
inline constexpr std::size_t kFormatOffset = 0x01A;
inline constexpr std::size_t kDescriptionOffset = 0x020;
inline constexpr std::size_t kDescriptionBytes = 32;
inline constexpr std::size_t kLegacyCompatibilityOffset = 0x162;
inline constexpr std::size_t kCompatibilityOffset = 0x166;
inline constexpr std::size_t kPayloadOffset = 0x200;
inline constexpr std::uint16_t kFormat = 1;
static_assert(kCompatibilityOffset + 2 <= kPayloadOffset);
static_assert(kDescriptionOffset + kDescriptionBytes <= kLegacyCompatibilityOffset);

enum class ImageError {
    None,
    WrongSize,    // not exactly 131072 bytes
    BadMagic,     // not an image of this adapter family
    BadChecksum,  // damaged
};

// Human-readable reason, e.g. for a tool's error message.
const char* describe(ImageError error);

struct ImageInfo {
    std::string version;
    std::uint16_t requiredLevel = 0;
    std::uint16_t compatibility = 0;  // by compatibilityWord()
    std::string description;
    std::uint32_t checksum = 0;
};

// What to build.
struct ImageSpec {
    std::string version = "4.25";  // at most 8 characters
    std::uint16_t requiredLevel = 1;
    std::uint16_t compatibility = 4;
    bool legacyCompatibility = false;  // word at 0x162, 0xFFFF at 0x166
    std::string description = "Brenn 802.11b MAC firmware";
    // Payload bytes placed at 0x200 (at most 130560); empty = generated from
    // the version text (deterministic).
    std::vector<std::uint8_t> payload;
};

// Checks size, magic and checksum.
ImageError checkImage(std::span<const std::uint8_t> image);

// Header fields of an image that passes checkImage(); nullopt otherwise.
std::optional<ImageInfo> readImage(std::span<const std::uint8_t> image);

// The word the client's firmware upgrade compares with the hardware level:
// the u16 at 0x166; when that is 0xFFFF the u16 at 0x162; when that is
// 0xFFFF too (or the image is too short), 0.
std::uint16_t compatibilityWord(std::span<const std::uint8_t> image);

// Builds a valid image. Version texts longer than 8 characters, descriptions
// longer than 31 and payloads that do not fit are refused (nullopt).
std::optional<std::vector<std::uint8_t>> buildImage(const ImageSpec& spec);

}  // namespace corvex::fw
