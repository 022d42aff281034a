/*
 * Builds, checks and parses the fixed-size profile image. encodeRadFile lays the header tag, the
 * three configuration records and the key at fixed offsets, then stores the checksum over
 * everything before it. decodeRadFile works the other way: it zero-pads short input to the full
 * image, checks the tag, then the checksum, and only then copies the records out and forces their
 * length words into range. readRadFile feeds a file's bytes to the decoder, and radErrorText turns
 * a refusal into the message naming the file.
 */
#include "adapter/profile/rad_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "contract/byte_order.h"

namespace corvex::profile {

namespace {

// Both copy helpers take the record's size from Record::kSize and its bytes from data(); the
// offsets come from the header's constants, whose static_asserts keep each record inside the
// image.
template <typename Record>
void copyInto(RadImage& image, std::size_t offset, const Record& record) {
    std::copy_n(record.data(), Record::kSize, image.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <typename Record>
void copyOut(const RadImage& image, std::size_t offset, Record& record) {
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), Record::kSize, record.data());
}

std::string replacePath(std::string_view pattern, std::string_view path) {
    std::string text(pattern);
    // Only the first "%s" is replaced, and every pattern passed in contains one.
    const auto at = text.find("%s");
    text.replace(at, 2, path);
    return text;
}

}  // namespace

std::uint16_t radChecksum(std::span<const std::uint8_t, kRadFileSize> image) noexcept {
    // At most 344 bytes of -128..127 are summed, so the total fits easily in an int. Converting to
    // unsigned and masking keeps the low 16 bits of its two's-complement form: a sum of -114 gives
    // 0xFF8E.
    int sum = 0;
    for (std::size_t i = 0; i < kRadChecksumOffset; ++i) {
        // Each byte counts as a signed value: 0x80-0xFF as -128..-1.
        sum += image[i] < 0x80 ? image[i] : image[i] - 0x100;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned>(sum) & 0xFFFFu);
}

RadImage encodeRadFile(const RadProfile& profile) noexcept {
    RadImage image{};
    // Thirty-one spaces are written first and the tag then overwrites the start, leaving spaces
    // after the tag and a zero in the last header byte. The reserved bytes stay zero.
    std::fill_n(image.begin(), kRadHeaderSize - 1, static_cast<std::uint8_t>(' '));
    std::copy(kRadTag.begin(), kRadTag.end(), image.begin());
    copyInto(image, kRadConfigOffset, profile.home.config);
    copyInto(image, kRadSsidOffset, profile.home.ssids);
    copyInto(image, kRadApOffset, profile.home.aps);
    const std::size_t keyLength = std::min(profile.key.size(), kRadKeySize);
    std::copy_n(profile.key.begin(), keyLength,
                image.begin() + static_cast<std::ptrdiff_t>(kRadKeyOffset));
    // The checksum bytes are still zero here, though radChecksum never sums them anyway.
    storeLe16(image.data() + kRadChecksumOffset, radChecksum(image));
    return image;
}

std::string radErrorText(RadError error, std::string_view path) {
    switch (error) {
        case RadError::CannotOpen:
            return replacePath("ERROR: Cannot Open File \"%s\" for Input.", path);
        case RadError::NotRadioConfig:
            return replacePath("ERROR: File \"%s\" is not a Radio Configuration File.", path);
        case RadError::Checksum:
            // Checksum falls through to the final return, which also answers any value outside the
            // listed cases.
            break;
    }
    return replacePath("ERROR: File \"%s\" has a Checksum Error.", path);
}

RadRead decodeRadFile(std::span<const std::uint8_t> bytes) {
    RadImage image{};
    // Bytes past the full image size are ignored, and a shorter input leaves the rest zero. An
    // empty input therefore fails the tag test with NotRadioConfig.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kRadFileSize), image.begin());
    RadRead result;
    if (!std::equal(kRadTag.begin(), kRadTag.end(), image.begin())) {
        result.error = RadError::NotRadioConfig;
        return result;
    }
    // The tag is checked before the checksum, so a file with the wrong tag is refused as
    // NotRadioConfig even when its checksum is also wrong.
    if (loadLe16(image.data() + kRadChecksumOffset) != radChecksum(image)) {
        result.error = RadError::Checksum;
        return result;
    }
    RadProfile profile;
    copyOut(image, kRadConfigOffset, profile.home.config);
    copyOut(image, kRadSsidOffset, profile.home.ssids);
    copyOut(image, kRadApOffset, profile.home.aps);
    // The file's own length words are not trusted: a set with other lengths
    // would differ from every set read from the adapter, and an SSID length
    // above 32 would reach past its entry wherever the length is used.
    normaliseLengths(profile.home);
    for (std::size_t i = 0; i < SsidList::kEntries; ++i) {
        const auto length = profile.home.ssids.ssidLength(i);
        profile.home.ssids.setSsidLength(
            i, std::min<std::uint16_t>(length, static_cast<std::uint16_t>(SsidList::kMaxSsid)));
    }
    const auto keyBegin = image.begin() + static_cast<std::ptrdiff_t>(kRadKeyOffset);
    // A key without a zero byte is taken as all ten characters.
    const auto keyEnd = std::find(keyBegin, keyBegin + kRadKeySize, 0);
    profile.key.assign(keyBegin, keyEnd);
    result.profile = std::move(profile);
    return result;
}

RadRead readRadFile(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        // A default RadRead has no profile and error CannotOpen.
        return RadRead{};
    }
    RadImage buffer{};
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // A read error also reports CannotOpen, which is what happens when `path` names a directory
    // that opens but cannot be read.
    if (std::ferror(file.get()) != 0) {
        return RadRead{};
    }
    // Only the bytes actually read are passed on, so a short file is padded by the decoder.
    return decodeRadFile(std::span<const std::uint8_t>(buffer.data(), got));
}

}  // namespace corvex::profile
