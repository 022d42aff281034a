// The contract's byte order and CRC-32 against byte images written out by
// hand: every other test that spells values through these helpers relies on
// them being right here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "contract/byte_order.h"
#include "contract/crc32.h"

namespace corvex {
namespace {

// Loads from a raw pointer and from a container with an offset must both assemble bytes low first,
// so 0x11, 0x22 reads as 0x2211.
TEST(ByteOrder, LoadsReadTheLowByteFirst) {
    const std::array<std::uint8_t, 6> b{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(loadLe16(b.data()), 0x2211);
    EXPECT_EQ(loadLe32(b.data()), 0x44332211u);
    EXPECT_EQ(loadLe16(b, 4), 0x6655);
    EXPECT_EQ(loadLe32(b, 2), 0x66554433u);
    // The top byte 0x81 has its high bit set, so the 64-bit result must keep that bit in place.
    const std::array<std::uint8_t, 8> tsf{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81};
    EXPECT_EQ(loadLe64(tsf.data()), 0x8102030405060708ull);
    EXPECT_EQ(loadLe64(tsf, 0), 0x8102030405060708ull);
    // This compiles only if loadLe32 can be evaluated in a constant expression.
    static_assert(loadLe32(std::array<std::uint8_t, 4>{0xEF, 0xBE, 0xAD, 0xDE}.data()) ==
                  0xDEADBEEFu);
}

// Bytes outside each store keep the 0xEE fill, which shows that a store writes exactly its own
// width from its offset.
TEST(ByteOrder, StoresWriteOnlyTheirOwnBytes) {
    std::vector<std::uint8_t> b(8, 0xEE);
    storeLe16(b, 1, 0xA1B2);
    storeLe32(b.data() + 3, 0x01020304u);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0xEE, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01, 0xEE}));
    // The 32-bit store at 4 overwrites bytes 4 to 7, including the top byte of the earlier store
    // at 3. The 16-bit store at 0 clears only bytes 0 and 1, so 0xA1 and 0x04 remain.
    storeLe32(b, 4, 0xFFFFFFFFu);
    storeLe16(b.data(), 0x0000);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x00, 0x00, 0xA1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
    storeLe64(b, 0, 0x0102030405060708ull);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    storeLe64(b.data(), 0xF0E0D0C0B0A09080ull);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0}));
}

// Appends land after the existing 0x7F, and each one grows the vector by its own width.
TEST(ByteOrder, AppendedValuesGrowTheVectorLowByteFirst) {
    std::vector<std::uint8_t> out{0x7F};
    appendLe16(out, 0x1234);
    appendLe32(out, 0x89ABCDEFu);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x7F, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
    appendLe64(out, 0x1122334455667788ull);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x7F, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x88, 0x77,
                                              0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST(ByteOrder, AShortBufferReadsAsZeroUnlessBothBytesAreThere) {
    const std::vector<std::uint8_t> b{0x01, 0x02, 0x03};
    struct Case {
        std::size_t at;
        std::uint16_t value;
    };
    // At offset 2 only one byte remains, and offsets 3 and 99 lie past the end. All of them read 0
    // rather than a partial value.
    for (const Case& c : {Case{0, 0x0201}, Case{1, 0x0302}, Case{2, 0}, Case{3, 0}, Case{99, 0}}) {
        EXPECT_EQ(loadLe16OrZero(b, c.at), c.value) << "at " << c.at;
    }
}

TEST(Crc32, MatchesTheKnownCheckValues) {
    struct Case {
        std::string_view text;
        std::uint32_t crc;
    };
    // Standard CRC-32 check values; the empty input gives zero.
    for (const Case& c :
         {Case{"", 0x00000000u}, Case{"a", 0xE8B7BE43u}, Case{"123456789", 0xCBF43926u},
          Case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}}) {
        const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        EXPECT_EQ(crc32(bytes), c.crc) << c.text;
    }
}

}  // namespace
}  // namespace corvex
