// Text forms of record values: the MAC text both ways, hexadecimal runs and
// IPv4 addresses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/records_text.h"

namespace corvex {
namespace {

// The MAC text is six two-digit uppercase hexadecimal bytes joined by colons, so a zero byte still
// prints as "00". isZeroMac holds for a value-initialized address, and one nonzero byte in the
// last place is enough to break it.
TEST(RecordText, MacTextForm) {
    EXPECT_EQ(macText({0x00, 0xA0, 0xF8, 0x0B, 0xCD, 0xEF}), "00:A0:F8:0B:CD:EF");
    EXPECT_EQ(macText({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(macText({0, 0, 0, 0, 0, 1}), "00:00:00:00:00:01");
    // All zero gives an empty text.
    EXPECT_EQ(macText({}), "");
    EXPECT_TRUE(isZeroMac({}));
    EXPECT_FALSE(isZeroMac({0, 0, 0, 0, 0, 1}));
}

// parseMac takes the colon form or twelve bare hexadecimal digits, in either letter case, as well
// as the empty text. Everything else gives nullopt.
TEST(RecordText, ParsingMacText) {
    const MacAddress sample{0x00, 0xA0, 0xF8, 0x0B, 0xCD, 0xEF};
    struct Case {
        const char* text;
        std::optional<MacAddress> mac;
    };
    // "0:A0:F8:0B:CD:EFF" has the seventeen characters of a colon form, but its colons sit in the
    // wrong places, so it is refused. The bare forms must have exactly twelve digits, and spaces
    // anywhere are refused.
    const std::vector<Case> cases{
        {"00:A0:F8:0B:CD:EF", sample},
        {"00:a0:f8:0b:cd:ef", sample},
        {"00A0F80BCDEF", sample},
        {"00a0f80BcDeF", sample},
        {"", MacAddress{}},  // the empty text of an all-zero address
        {"00:00:00:00:00:00", MacAddress{}},
        // Refused.
        {"00:A0:F8:0B:CD", std::nullopt},
        {"00:A0:F8:0B:CD:EF:", std::nullopt},
        {"00-A0-F8-0B-CD-EF", std::nullopt},
        {"00:A0:F8:0B:CD:EG", std::nullopt},
        {"0:A0:F8:0B:CD:EFF", std::nullopt},
        {"00A0F80BCDE", std::nullopt},
        {"00A0F80BCDEF0", std::nullopt},
        {"00A0F80BCDEZ", std::nullopt},
        {" 00A0F80BCDE", std::nullopt},
        {"00:A0 F8:0B:CD:EF", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text is quoted in the failure message, so an empty or space-led case stays readable.
        EXPECT_EQ(parseMac(c.text), c.mac) << '"' << c.text << '"';
    }
}

// A top-bit-only first byte and the all-zero address must both come back unchanged from their
// text.
TEST(RecordText, MacTextRoundTrips) {
    for (const MacAddress& mac : {MacAddress{0x00, 0x01, 0x02, 0xFD, 0xFE, 0xFF},
                                  MacAddress{0x80, 0, 0, 0, 0, 0}, MacAddress{}}) {
        EXPECT_EQ(parseMac(macText(mac)), mac);
    }
}

TEST(RecordText, HexAndAddressTexts) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x9A, 0xF0, 0x0F};
    // Each byte prints as two uppercase digits with no separator, so the leading zeros of 0x00 and
    // 0x0F are kept.
    EXPECT_EQ(hexText(bytes), "009AF00F");
    EXPECT_EQ(hexText({}), "");
    EXPECT_EQ(ipv4Text({192, 168, 0, 254}), "192.168.0.254");

    // Each refused character lies just outside a digit or letter range: '/' and ':' around
    // '0'..'9', '@' and 'G' around 'A'..'F', '`' and 'g' around 'a'..'f'.
    for (const auto& [c, v] :
         std::vector<std::pair<char, std::optional<std::uint8_t>>>{{'0', 0},
                                                                   {'9', 9},
                                                                   {'A', 10},
                                                                   {'f', 15},
                                                                   {'G', std::nullopt},
                                                                   {'/', std::nullopt},
                                                                   {':', std::nullopt},
                                                                   {'@', std::nullopt},
                                                                   {'`', std::nullopt},
                                                                   {'g', std::nullopt}}) {
        EXPECT_EQ(hexDigitValue(c), v) << c;
    }
}

}  // namespace
}  // namespace corvex
