/*
 * Checks, reads and builds the 128 KB firmware images laid out in firmware_image.h. checkImage
 * tests the size first, then the magic and size field, then the CRC. readImage decodes headers
 * only from images that pass it. buildImage writes every header field into a zero-filled buffer
 * and fills the payload. It stores the checksum last, because imageCrc covers every other byte, so
 * any field written after it would make the image fail checkImage.
 */
#include "contract/firmware_image.h"

#include <algorithm>
#include <cstring>

#include "contract/byte_order.h"
#include "contract/crc32.h"

namespace corvex::fw {

namespace {

// Reads a NUL-padded text field, stopping at the first zero byte or after width bytes, so a field
// filled to its full width still ends. The caller must keep at + width inside the span.
std::string text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && b[at + i] != 0; ++i) {
        s.push_back(static_cast<char>(b[at + i]));
    }
    return s;
}

// CRC of the image as if its checksum field were zero.
std::uint32_t imageCrc(std::span<const std::uint8_t> image) {
    // Works on a copy so the caller's image keeps its stored checksum. Zeroing the field keeps the
    // CRC independent of the value it is compared with or stored as.
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    storeLe32(copy, kChecksumOffset, 0);
    return crc32(copy);
}

}  // namespace

const char* describe(ImageError error) {
    switch (error) {
        case ImageError::None:
            return "image is valid";
        case ImageError::WrongSize:
            return "image is not 131072 bytes long";
        case ImageError::BadMagic:
            return "not a firmware image of this adapter family";
        case ImageError::BadChecksum:
            return "image checksum does not match (damaged file)";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown image error";
}

ImageError checkImage(std::span<const std::uint8_t> image) {
    // Size comes first because every later read is at a fixed offset that relies on the image
    // being exactly kImageBytes long.
    if (image.size() != kImageBytes) {
        return ImageError::WrongSize;
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin() + kMagicOffset) ||
        loadLe32(image, kSizeOffset) != kImageBytes) {
        return ImageError::BadMagic;
    }
    if (imageCrc(image) != loadLe32(image, kChecksumOffset)) {
        return ImageError::BadChecksum;
    }
    return ImageError::None;
}

std::optional<ImageInfo> readImage(std::span<const std::uint8_t> image) {
    if (checkImage(image) != ImageError::None) {
        return std::nullopt;
    }
    ImageInfo info;
    info.version = text(image, kVersionOffset, kVersionBytes);
    info.requiredLevel = loadLe16(image, kRequiredLevelOffset);
    info.compatibility = compatibilityWord(image);
    info.description = text(image, kDescriptionOffset, kDescriptionBytes);
    info.checksum = loadLe32(image, kChecksumOffset);
    return info;
}

std::uint16_t compatibilityWord(std::span<const std::uint8_t> image) {
    // Lets this function take spans shorter than the header. The legacy word at 0x162 lies below
    // 0x166, so this one check covers both reads.
    if (image.size() < kCompatibilityOffset + 2) {
        return 0;
    }
    if (const std::uint16_t word = loadLe16(image, kCompatibilityOffset); word != 0xFFFF) {
        return word;
    }
    if (const std::uint16_t word = loadLe16(image, kLegacyCompatibilityOffset); word != 0xFFFF) {
        return word;
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> buildImage(const ImageSpec& spec) {
    // The description must leave at least one byte free, so its text always ends in a NUL. An
    // 8-character version fills its field with no terminator, which text() still reads back.
    if (spec.version.size() > kVersionBytes || spec.description.size() >= kDescriptionBytes ||
        spec.payload.size() > kImageBytes - kPayloadOffset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> image(kImageBytes, 0);
    std::copy(kMagic.begin(), kMagic.end(), image.begin() + kMagicOffset);
    storeLe32(image, kSizeOffset, static_cast<std::uint32_t>(kImageBytes));
    std::copy(spec.version.begin(), spec.version.end(), image.begin() + kVersionOffset);
    storeLe16(image, kRequiredLevelOffset, spec.requiredLevel);
    storeLe16(image, kFormatOffset, kFormat);
    std::copy(spec.description.begin(), spec.description.end(), image.begin() + kDescriptionOffset);
    // One word carries the value and the other holds 0xFFFF, so compatibilityWord returns
    // spec.compatibility either way. The exception is a value of 0xFFFF itself, which reads back
    // as 0.
    if (spec.legacyCompatibility) {
        storeLe16(image, kLegacyCompatibilityOffset, spec.compatibility);
        storeLe16(image, kCompatibilityOffset, 0xFFFF);
    } else {
        storeLe16(image, kLegacyCompatibilityOffset, 0xFFFF);
        storeLe16(image, kCompatibilityOffset, spec.compatibility);
    }
    if (!spec.payload.empty()) {
        // A payload shorter than the space leaves the remaining bytes zero, as the buffer was
        // created.
        std::copy(spec.payload.begin(), spec.payload.end(), image.begin() + kPayloadOffset);
    } else {
        // Generated code: a linear congruential sequence seeded by the version
        // text, so that every version has its own, repeatable payload.
        std::uint32_t seed = crc32(std::span(
            reinterpret_cast<const std::uint8_t*>(spec.version.data()), spec.version.size()));
        for (std::size_t i = kPayloadOffset; i < kImageBytes; ++i) {
            // Each byte is the top 8 bits of the next state, so the same version text always
            // yields the same payload.
            seed = seed * 1664525u + 1013904223u;
            image[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    // Written after every other field, since imageCrc covers them all; checkImage on the result
    // then returns None.
    storeLe32(image, kChecksumOffset, imageCrc(image));
    return image;
}

}  // namespace corvex::fw
