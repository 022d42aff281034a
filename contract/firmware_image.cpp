#include "contract/firmware_image.h"

#include <algorithm>
#include <cstring>

namespace corvex::fw {

namespace {

std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
}

std::string text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && b[at + i] != 0; ++i) {
        s.push_back(static_cast<char>(b[at + i]));
    }
    return s;
}

// CRC of the image as if its checksum field were zero.
std::uint32_t imageCrc(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    std::fill_n(copy.begin() + kChecksumOffset, 4, std::uint8_t{0});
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
    return "unknown image error";
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

ImageError checkImage(std::span<const std::uint8_t> image) {
    if (image.size() != kImageBytes) {
        return ImageError::WrongSize;
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin() + kMagicOffset) ||
        getU32(image, kSizeOffset) != kImageBytes) {
        return ImageError::BadMagic;
    }
    if (imageCrc(image) != getU32(image, kChecksumOffset)) {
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
    info.requiredLevel = getU16(image, kRequiredLevelOffset);
    info.compatibility = compatibilityWord(image);
    info.description = text(image, kDescriptionOffset, kDescriptionBytes);
    info.checksum = getU32(image, kChecksumOffset);
    return info;
}

std::uint16_t compatibilityWord(std::span<const std::uint8_t> image) {
    if (image.size() < kCompatibilityOffset + 2) {
        return 0;
    }
    if (const std::uint16_t word = getU16(image, kCompatibilityOffset); word != 0xFFFF) {
        return word;
    }
    if (const std::uint16_t word = getU16(image, kLegacyCompatibilityOffset); word != 0xFFFF) {
        return word;
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> buildImage(const ImageSpec& spec) {
    if (spec.version.size() > kVersionBytes || spec.description.size() >= kDescriptionBytes ||
        spec.payload.size() > kImageBytes - kPayloadOffset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> image(kImageBytes, 0);
    std::copy(kMagic.begin(), kMagic.end(), image.begin() + kMagicOffset);
    putU32(image, kSizeOffset, static_cast<std::uint32_t>(kImageBytes));
    std::copy(spec.version.begin(), spec.version.end(), image.begin() + kVersionOffset);
    putU16(image, kRequiredLevelOffset, spec.requiredLevel);
    putU16(image, kFormatOffset, kFormat);
    std::copy(spec.description.begin(), spec.description.end(), image.begin() + kDescriptionOffset);
    if (spec.legacyCompatibility) {
        putU16(image, kLegacyCompatibilityOffset, spec.compatibility);
        putU16(image, kCompatibilityOffset, 0xFFFF);
    } else {
        putU16(image, kLegacyCompatibilityOffset, 0xFFFF);
        putU16(image, kCompatibilityOffset, spec.compatibility);
    }
    if (!spec.payload.empty()) {
        std::copy(spec.payload.begin(), spec.payload.end(), image.begin() + kPayloadOffset);
    } else {
        // Generated code: a linear congruential sequence seeded by the version
        // text, so that every version has its own, repeatable payload.
        std::uint32_t seed = crc32(std::span(
            reinterpret_cast<const std::uint8_t*>(spec.version.data()), spec.version.size()));
        for (std::size_t i = kPayloadOffset; i < kImageBytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            image[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    putU32(image, kChecksumOffset, imageCrc(image));
    return image;
}

}  // namespace corvex::fw
