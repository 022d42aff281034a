/*
 * Tests for the diagnostic text helpers. They cover blanking of odd bytes in the key area, hex
 * dumps in the Memory, Page and Record forms, word-mode dumps, the paired register listing, and
 * record names. They also cover hex-field parsing, decoding of record text led by a length word,
 * and reading six-byte patch entries from a stream. Most tests are table driven: each case gives
 * its input and the exact expected output, and a failure message names the case.
 */
#include "adapter/diagnostics/dump_text.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

namespace corvex::diagnostics {
namespace {

// Consecutive byte values from `first` (0x41 by default), so the character column of a dump reads
// as letters: n = 3 gives 41 42 43, "ABC". Values past 0xFF wrap to 0 in the 8-bit element.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0x41) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(KeyMaskTest, BlanksOddBytesOfTheKeyAreaOnly) {
    struct Case {
        std::uint64_t address;
        std::size_t length;
        std::vector<std::size_t> blanked;  // indexes that read 0
    };
    // The cases put the key area at 0x400-0x5FF and blank only its odd addresses. The last case's
    // range would pass 2^64 if added naively, so it checks that the end of a range does not wrap
    // around into the area.
    const Case cases[] = {
        {0x3FC, 8, {5, 7}},               // 0x401, 0x403
        {0x3F0, 16, {}},                  // below the area
        {0x5FC, 8, {1, 3}},               // 0x5FD, 0x5FF; 0x601 stays
        {0x5FF, 2, {0}},                  // the last odd byte of the area
        {0xFFFFFFFFFFFFFFF0ull, 16, {}},  // far above, no wrap into the area
    };
    for (const Case& c : cases) {
        // 0xEE is nonzero, so any byte the mask blanks shows up as 0 against it.
        std::vector<std::uint8_t> bytes(c.length, 0xEE);
        maskKeyBytes(c.address, bytes);
        for (std::size_t i = 0; i < c.length; ++i) {
            const bool blank = std::find(c.blanked.begin(), c.blanked.end(), i) != c.blanked.end();
            // The failure message gives the start address in hex and the index within the case.
            EXPECT_EQ(bytes[i], blank ? 0 : 0xEE) << std::hex << c.address << " + " << i;
        }
    }
}

TEST(HexDumpTest, LinesOfOneEightSixteenAndSeventeenBytes) {
    struct Case {
        std::size_t length;
        DumpForm form;
        std::vector<std::string> lines;
    };
    // Memory form: four-digit address, three spaces, sixteen upper-case byte columns of three
    // characters with an extra space after the eighth, three spaces, then the characters. A short
    // line pads every missing column, so one byte leaves 15 columns of three plus the middle gap:
    // 46 spaces. Page uses six address digits, lower-case hex and two trailing spaces. Record is
    // Memory plus two trailing spaces.
    const Case cases[] = {
        {1, DumpForm::Memory, {"0100   41" + std::string(15 * 3 + 1, ' ') + "   A"}},
        {8,
         DumpForm::Memory,
         {"0100   41 42 43 44 45 46 47 48  " + std::string(24, ' ') + "  ABCDEFGH"}},
        {16,
         DumpForm::Memory,
         {"0100   41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP"}},
        {17,
         DumpForm::Memory,
         {"0100   41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP",
          "0110   51" + std::string(15 * 3 + 1, ' ') + "   Q"}},
        {17,
         DumpForm::Page,
         {"000100   41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP  ",
          "000110   51" + std::string(15 * 3 + 1, ' ') + "   Q  "}},
        {1, DumpForm::Record, {"0100   41" + std::string(15 * 3 + 1, ' ') + "   A  "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexDumpLines(counting(c.length), 0x100, c.form), c.lines) << c.length;
    }
    // Every line of a form is as wide as a full one, so the characters line up.
    for (const DumpForm form : {DumpForm::Memory, DumpForm::Page, DumpForm::Record}) {
        // Seventeen bytes give one full line and one with a single byte, so the position of 'Q' in
        // the second line shows the padding.
        const auto lines = hexDumpLines(counting(17), 0, form);
        EXPECT_EQ(lines[0].find("ABC"), lines[1].find('Q'));
    }
}

TEST(HexDumpTest, UnprintableBytesShowAsDotsAndAddressesDoNotWrap) {
    const std::vector<std::uint8_t> bytes{0x1F, 0x20, 0x7E, 0x7F, 0xFF};
    // 0xFFFFFFFF * 128 = 0x7FFFFFFF80, wider than six digits: the address is printed in full
    // rather than cut or wrapped.
    const auto lines = hexDumpLines(bytes, 0xFFFFFFFFull * 128, DumpForm::Page);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 15), "7FFFFFFF80   1f");
    // 0x20 and 0x7E print as themselves, while 0x1F, 0x7F and 0xFF become dots; the two trailing
    // spaces belong to the Page form.
    EXPECT_NE(lines[0].find(". ~..  "), std::string::npos) << lines[0];
}

TEST(HexDumpTest, WordModeLines) {
    struct Case {
        std::size_t length;
        std::vector<std::string> lines;
    };
    // Each pair of bytes is shown as a little-endian word, so 41 42 reads "4241", and the
    // character column swaps the pair as well ("BA"). A lone last byte gets a zero high half,
    // which reads "0051" with a dot for the zero: ".Q". Words come in two groups of four, six
    // characters per word slot.
    const Case cases[] = {
        {1, {"0200   0041  " + std::string(7 * 6 + 1, ' ') + "  .A"}},
        {8, {"0200   4241  4443  4645  4847   " + std::string(4 * 6, ' ') + "  BADCFEHG"}},
        {16, {"0200   4241  4443  4645  4847   4A49  4C4B  4E4D  504F    BADCFEHGJILKNMPO"}},
        {17,
         {"0200   4241  4443  4645  4847   4A49  4C4B  4E4D  504F    BADCFEHGJILKNMPO",
          "0210   0051  " + std::string(7 * 6 + 1, ' ') + "  .Q"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wordDumpLines(counting(c.length), 0x200), c.lines) << c.length;
    }
}

TEST(RegisterDumpTest, ThirteenPairedLinesWithRightAlignedNames) {
    // Each byte holds its own offset, so the word at offset 0x18 reads 1918 and every value shows
    // where it came from.
    std::array<std::uint8_t, kRegisterDumpBytes> regs{};
    for (std::size_t i = 0; i < regs.size(); ++i) {
        regs[i] = static_cast<std::uint8_t>(i);
    }
    const auto lines = registerDumpLines(regs);
    ASSERT_EQ(lines.size(), 13u);
    // Four spaces, the name in 14, " (%02X)  %04X", six spaces, the second.
    EXPECT_EQ(lines[0], "    " + std::string(7, ' ') + "Command (00)  0100      " +
                            std::string(7, ' ') + "Select0 (18)  1918");
    EXPECT_EQ(lines[2], "    " + std::string(8, ' ') + "Param1 (04)  0504      " +
                            std::string(7, ' ') + "Select1 (1A)  1B1A");
    EXPECT_EQ(lines[4],
              "    Command Status (08)  0908      " + std::string(9, ' ') + "RxFID (20)  2120");
    EXPECT_EQ(lines[12], "    " + std::string(8, ' ') + "EvStat (30)  3130      " +
                             std::string(9, ' ') + "IntEn (32)  3332");
    // 0x40 lies past the named registers and gets an empty name.
    EXPECT_EQ(registerName(0x34), "EvAck");
    EXPECT_EQ(registerName(0x3E), "AuxData");
    EXPECT_EQ(registerName(0x40), "");
}

TEST(RecordNameTest, KnownAndUnknownRecords) {
    EXPECT_EQ(recordName(0xFF00), "Capabilities");
    EXPECT_EQ(recordName(0xFF15), "First WEP Key");
    EXPECT_EQ(recordName(0xFFD0), "Stats by Bit Rate");
    EXPECT_EQ(recordName(0xFF70), "Unknown RID");
    // A value above 16 bits is not cut down to 0xFF00; it is unknown.
    EXPECT_EQ(recordName(0x1FF00), "Unknown RID");
}

TEST(HexFieldTest, ReadsUpToTheFirstNonHexCharacter) {
    // Leading spaces are skipped and an optional 0x or 0X prefix is dropped. Reading stops at the
    // first non-hex character, so "0x" alone, "G1" and "" all give 0. Seventeen F digits saturate
    // at the largest 64-bit value rather than wrapping.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"", 0},
        {"40G", 0x40},
        {"0x400", 0x400},
        {"FFFFFF", 0xFFFFFF},
        {"  ff00", 0xFF00},
        {"0X1a", 0x1A},
        {"G1", 0},
        {"0x", 0},
        {"12 34", 0x12},
        {"FFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(readHexField(text), value) << '"' << text << '"';
    }
}

TEST(RecordDataTest, DecodesTheLengthWordAndTheRecord) {
    const std::string digits46 = "0102030405060708090A0B0C0D0E0F101112131415161718";
    ASSERT_EQ(digits46.substr(0, 46).size(), 46u);
    // "1900" + 46 digits: a 25-byte record; what follows is ignored.
    const auto record = decodeRecordData("1900" + digits46.substr(0, 46) + "ZZ\n");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 25u);
    EXPECT_EQ((*record)[0], 0x19);
    EXPECT_EQ((*record)[1], 0x00);
    // The 23 data bytes are 0x01 to 0x17, so the last one, at index 24, is 0x17.
    EXPECT_EQ((*record)[24], 0x17);
    // One digit short.
    EXPECT_FALSE(decodeRecordData("1900" + digits46.substr(0, 45)));
    // A length below 2, too few digits, a non-hex digit inside the record.
    EXPECT_FALSE(decodeRecordData("0100"));
    EXPECT_FALSE(decodeRecordData("0000"));
    EXPECT_FALSE(decodeRecordData("020"));
    EXPECT_FALSE(decodeRecordData(""));
    EXPECT_FALSE(decodeRecordData("0300aG"));
    const auto two = decodeRecordData("0200");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<std::uint8_t>{0x02, 0x00}));
    // Lower-case digits are accepted: "aB" decodes to 0xAB.
    EXPECT_EQ(*decodeRecordData("0300aB"), (std::vector<std::uint8_t>{0x03, 0x00, 0xAB}));
}

TEST(PatchEntryTest, ReadsWholeEntriesAndIgnoresAnIncompleteLastOne) {
    // Each entry is six bytes: a little-endian 32-bit value and then a 16-bit one. So 5 bytes give
    // none, and 13 give two, the last byte being dropped.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {5, 0}, {6, 1}, {13, 2}};
    for (const auto& [bytes, entries] : cases) {
        std::string file;
        for (std::size_t i = 0; i < bytes; ++i) {
            file += static_cast<char>(0x10 + i);
        }
        std::istringstream in(file);
        std::vector<PatchEntry> read;
        while (auto entry = readPatchEntry(in)) {
            read.push_back(*entry);
        }
        EXPECT_EQ(read.size(), entries) << bytes;
        if (!read.empty()) {
            // Bytes 10 11 12 13 form 0x13121110 and bytes 14 15 form 0x1514.
            EXPECT_EQ(read[0], (PatchEntry{0x13121110, 0x1514}));
        }
    }
}

}  // namespace
}  // namespace corvex::diagnostics
