// Home network profile files (".rad"): a home configuration set and its ten
// key characters in a 346-byte little-endian image that the Home Networking
// page loads and `radfile` writes.
//
//   offset  size  content
//   0       32    "SKYLANE_HOME_NETWORKING", eight spaces and a zero byte (only
//                 the first 23 bytes are checked)
//   32      156   home configuration record
//   188     104   home SSID list
//   292     26    home access point list
//   318     10    home encryption key, ten ASCII hexadecimal digits
//   328     16    reserved, ignored
//   344     2     checksum: the low 16 bits of the sum of bytes 0-343, each
//                 taken as a signed byte
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/records_config.h"

namespace corvex::profile {

inline constexpr std::size_t kRadFileSize = 346;
inline constexpr std::size_t kRadHeaderSize = 32;
inline constexpr std::size_t kRadConfigOffset = 32;
inline constexpr std::size_t kRadSsidOffset = kRadConfigOffset + CfgX200::kSize;
inline constexpr std::size_t kRadApOffset = kRadSsidOffset + SsidList::kSize;
inline constexpr std::size_t kRadKeyOffset = kRadApOffset + ApList::kSize;
inline constexpr std::size_t kRadKeySize = 10;
inline constexpr std::size_t kRadReservedOffset = kRadKeyOffset + kRadKeySize;
inline constexpr std::size_t kRadChecksumOffset = 344;
// The part of the header a reader checks.
inline constexpr std::string_view kRadTag = "SKYLANE_HOME_NETWORKING";

static_assert(kRadSsidOffset == 188 && kRadApOffset == 292 && kRadKeyOffset == 318);
static_assert(kRadReservedOffset + 16 == kRadChecksumOffset);
static_assert(kRadChecksumOffset + 2 == kRadFileSize);

using RadImage = std::array<std::uint8_t, kRadFileSize>;

// What a profile file holds.
struct RadProfile {
    ConfigSet home;
    // The key characters as found, up to the first zero byte (ten at most).
    std::string key;
};

// The checksum of an image: bytes 0-343 as signed bytes, summed, low 16 bits.
std::uint16_t radChecksum(std::span<const std::uint8_t, kRadFileSize> image) noexcept;

// The image of `profile`, header and checksum included. The key is written
// as its first ten characters, zero-filled when shorter.
RadImage encodeRadFile(const RadProfile& profile) noexcept;

// Why a profile file was refused.
enum class RadError {
    CannotOpen,      // the file cannot be opened or read
    NotRadioConfig,  // the first 23 bytes are not the tag
    Checksum,        // the word at 344 is not the checksum
};

// The message for a refusal, naming the file as given.
std::string radErrorText(RadError error, std::string_view path);

struct RadRead {
    std::optional<RadProfile> profile;
    RadError error = RadError::CannotOpen;  // meaningful without a profile
};

// Reads an image from the bytes of a file: its first 346 bytes, a shorter
// file leaving the rest zero. The records' length words are set to 156, 104
// and 26 and every SSID length word to at most 32, so no consumer of the
// loaded set ever sees a length the records cannot hold.
RadRead decodeRadFile(std::span<const std::uint8_t> bytes);

// Opens `path` for reading and decodes its first 346 bytes.
RadRead readRadFile(const std::filesystem::path& path);

}  // namespace corvex::profile
