// The stored record image: a configuration set written as the five "zFlags"
// strings and read back, with its checksum guarding every digit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "contract/records_image.h"

namespace corvex {
namespace {

// A set with something in every record.
ConfigSet sampleSet() {
    ConfigSet set;
    set.config.setOperatingMode(opmode::kInfrastructure);
    set.config.setMacAddress({0x00, 0xA0, 0xF8, 0x12, 0x34, 0x56});
    set.config.setAutomaticRates();
    set.config.setChannel(11);
    set.config.setPowerSaveMode(powersave::kFastPsp);
    set.config.setAuthFlags(auth::kOpenSystem | auth::kWepEnabled);
    set.config.setNodeName("RECEPTION-DESK");
    set.config.setMagicPacketMode(0x0301);
    set.ssids.setSsid(0, "corvex-office");
    set.ssids.setSsid(1, std::string(32, 'Z'));
    set.aps.setAccessPoint(0, {0x00, 0x40, 0x96, 0xAA, 0xBB, 0xCC});
    set.aps.setAccessPoint(3, {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA});
    return set;
}

TEST(RecordImage, RoundTrip) {
    const ConfigSet set = sampleSet();
    const ImageStrings strings = encodeImage(set);

    for (std::size_t i = 0; i < kImageSlots; ++i) {
        EXPECT_EQ(strings[i].size(), kImageSlotChars[i]) << "zFlags" << i + 1;
        EXPECT_TRUE(std::all_of(strings[i].begin(), strings[i].end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
        })) << strings[i];
    }
    const auto decoded = decodeImage(strings);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, set);
    EXPECT_EQ(decoded->ssids.ssid(0), "corvex-office");
    EXPECT_EQ(decoded->aps.accessPoint(3), (MacAddress{0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA}));
}

TEST(RecordImage, ImageLayoutAndSlots) {
    const ConfigSet set = sampleSet();
    const ImageBytes image = encodeImageBytes(set);
    EXPECT_TRUE(std::equal(image.begin() + 2, image.begin() + 158, set.config.data()));
    EXPECT_TRUE(std::equal(image.begin() + 158, image.begin() + 262, set.ssids.data()));
    EXPECT_TRUE(std::equal(image.begin() + 262, image.end(), set.aps.data()));

    // The five strings side by side are the whole image, two digits a byte:
    // zFlags1 the checksum, zFlags2 + zFlags3 the configuration (127 + 29
    // bytes), zFlags4 the SSID list, zFlags5 the access point list.
    const ImageStrings strings = encodeImage(set);
    EXPECT_EQ(strings[0] + strings[1] + strings[2] + strings[3] + strings[4], hexText(image));
    EXPECT_EQ(strings[3], hexText(set.ssids.bytes()));
    EXPECT_EQ(strings[4], hexText(set.aps.bytes()));
}

TEST(RecordImage, ChecksumIsStoredLowByteFirst) {
    // Records whose bytes sum to 0x1234: the checksum text is "3412".
    ConfigSet set;
    set.config.clear();
    set.ssids.clear();
    set.aps.clear();
    // 0x1234 = 18 x 0xFF + 70.
    std::fill_n(set.config.data() + 0x80, 16, std::uint8_t{0xFF});
    std::fill_n(set.ssids.data() + 4, 2, std::uint8_t{0xFF});
    set.aps.data()[25] = 70;
    EXPECT_EQ(imageChecksum(encodeImageBytes(set)), 0x1234);
    EXPECT_EQ(encodeImage(set)[0], "3412");

    // The 16-bit sum wraps: all 286 record bytes at 0xFF sum to 0x11CE2.
    std::fill_n(set.config.data(), CfgX200::kSize, std::uint8_t{0xFF});
    std::fill_n(set.ssids.data(), SsidList::kSize, std::uint8_t{0xFF});
    std::fill_n(set.aps.data(), ApList::kSize, std::uint8_t{0xFF});
    const ImageStrings full = encodeImage(set);
    EXPECT_EQ(full[0], "E21C");
    EXPECT_EQ(decodeImage(full), set);
}

TEST(RecordImage, OneWrongDigitInvalidatesTheImage) {
    const ConfigSet set = sampleSet();
    const ImageStrings good = encodeImage(set);
    // One digit changed in each slot in turn.
    for (std::size_t slot = 0; slot < kImageSlots; ++slot) {
        SCOPED_TRACE(slot);
        ImageStrings bad = good;
        char& c = bad[slot][bad[slot].size() / 2];
        c = (c == '7') ? '8' : '7';
        EXPECT_FALSE(decodeImage(bad).has_value());
        // Without the checksum test the image still decodes, with the change.
        const auto unchecked = decodeImage(bad, ImageCheck::kNone);
        ASSERT_TRUE(unchecked.has_value());
        if (slot > 0) {
            EXPECT_NE(*unchecked, set);
        }
    }
}

TEST(RecordImage, DigitsOfEitherCaseAndForeignCharactersAsF) {
    const ConfigSet set = sampleSet();
    ImageStrings strings = encodeImage(set);

    // Lower-case digits read the same.
    ImageStrings lower = strings;
    for (std::string& s : lower) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
    }
    EXPECT_EQ(decodeImage(lower), set);

    // Any other character counts as F: replacing an F by one changes nothing.
    // The access point list's last entry starts FF FE.
    ASSERT_EQ(strings[4].substr(40, 4), "FFFE");
    strings[4][40] = 'x';
    strings[4][41] = ' ';
    strings[4][42] = '?';
    EXPECT_EQ(decodeImage(strings), set);

    // Where the digit was not F, the same replacement breaks the checksum.
    ImageStrings changed = encodeImage(set);
    ASSERT_NE(changed[3][0], 'F');
    changed[3][0] = 'G';
    EXPECT_FALSE(decodeImage(changed).has_value());
}

TEST(RecordImage, EverySlotMustBeFilled) {
    const ImageStrings good = encodeImage(sampleSet());
    for (std::size_t slot = 0; slot < kImageSlots; ++slot) {
        SCOPED_TRACE(slot);
        ImageStrings missing = good;
        missing[slot].clear();
        EXPECT_FALSE(decodeImage(missing, ImageCheck::kNone).has_value());

        ImageStrings shortOne = good;
        shortOne[slot].pop_back();
        EXPECT_FALSE(decodeImage(shortOne, ImageCheck::kNone).has_value());

        // Characters beyond the slot are not read.
        ImageStrings longer = good;
        longer[slot] += "0123";
        EXPECT_EQ(decodeImage(longer), sampleSet());
    }
    // The string_view form, as the driver holds its keyword texts.
    std::array<std::string_view, kImageSlots> views;
    std::copy(good.begin(), good.end(), views.begin());
    EXPECT_EQ(decodeImage(views), sampleSet());
}

}  // namespace
}  // namespace corvex
