/*
 * Tests parseKeyName, parseRegFile and applyRegFile directly, without the command line, against
 * the hives that RegistryFixture provides through reg_. They cover the spellings of hive roots, a
 * REGEDIT4 script in the form the Windows editor writes, a version 5.00 script in UTF-16LE, and
 * parse faults. Each fault must name its line and leave the caller's entries as they were.
 */
#include "tools/kreg/reg_file.h"

#include <gtest/gtest.h>

#include "platform/sqlite/testing/registry_fixture.h"

namespace corvex {
namespace {

using RegFile = testing::RegistryFixture;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;

// A missing value records a test failure that names the path and the value name.
RegValue query(Registry& reg, Hive hive, const std::string& path, const std::string& name) {
    RegValue v;
    EXPECT_TRUE(reg.queryValue(hive, path, name, v)) << path << " " << name;
    return v;
}

// The cases show that a trailing backslash is dropped, a bare root gives an empty path, and mixed
// case is accepted. HKCR, the longer name HKLMX and empty text are rejected.
TEST(KeyNames, RootsInEveryAcceptedSpelling) {
    struct Case {
        const char* text;
        bool ok;
        Hive hive;
        const char* path;
    };
    const Case cases[] = {
        {"HKLM\\SYSTEM\\X\\", true, HKLM, "SYSTEM\\X"},
        {"hkey_local_machine", true, HKLM, ""},
        {"HKCU\\Software", true, HKCU, "Software"},
        {"HKEY_Current_User\\Software", true, HKCU, "Software"},
        {"HKCR\\Software", false, HKCU, ""},
        {"HKLMX\\a", false, HKCU, ""},
        {"", false, HKCU, ""},
    };
    for (const Case& c : cases) {
        Hive hive = Hive::CurrentUser;
        std::string path;
        ASSERT_EQ(kreg::parseKeyName(c.text, hive, path), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(hive, c.hive) << c.text;
            EXPECT_EQ(path, c.path) << c.text;
        }
    }
}

TEST_F(RegFile, ReadsWhatTheWindowsRegistryEditorWrites) {
    // Old has a subkey so that [-...] is shown to remove it along with the key. Stale exists so
    // that "Stale"=- has something to delete.
    ASSERT_TRUE(reg_->createKey(HKLM, "SOFTWARE\\Old\\Deep"));
    ASSERT_TRUE(reg_->createKey(HKLM, "SOFTWARE\\Corvex"));
    ASSERT_TRUE(reg_->setValue(HKLM, "SOFTWARE\\Corvex", "Stale", RegValue::sz("x")));
    // This script also covers a ; comment, deleting a key and a value that never existed,
    // uppercase hex in a dword, and a dword shorter than eight digits. It has a backslash
    // continuation whose next line starts with spaces and mixes hex case, a name holding '=', and
    // spaces around '='.
    const std::string script =
        "REGEDIT4\r\n"
        "\r\n"
        "; settings taken from the office machine\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverWas]\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvex]\r\n"
        "@=\"Corvex wireless\"\r\n"
        "\"Stale\"=-\r\n"
        "\"Gone\"=-\r\n"
        "\"Count\"=dword:0000001F\r\n"
        "\"Short\"=dword:7\r\n"
        "\"Path\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,78,00\r\n"
        "\"Names\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n"
        "\"Image\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
        "  16,17,18,19,1a,1B,1C\r\n"
        "\"Eq=hex\" = \"a=b\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Corvex\\RangeView\\Preferences]\r\n"
        "\"Samples\"=hex:04,00,00,00\r\n";
    std::vector<kreg::RegFileEntry> entries;
    ASSERT_TRUE(kreg::parseRegFile(script, entries));
    ASSERT_TRUE(kreg::applyRegFile(*reg_, entries));

    EXPECT_FALSE(reg_->keyExists(HKLM, "SOFTWARE\\Old"));
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", ""), RegValue::sz("Corvex wireless"));
    RegValue gone;
    EXPECT_EQ(reg_->queryValue(HKLM, "SOFTWARE\\Corvex", "Stale", gone).code, RegError::NotFound);
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Count"), RegValue::dword(31));
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Short"), RegValue::dword(7));
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Path"),
              (RegValue{RegType::ExpandSz, std::string("%SystemRoot%\\x")}));
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Names"), RegValue::multiSz({"one", "two"}));
    // The Image line carries bytes 00 to 15, which is 22 bytes, and its continuation carries 7
    // more, giving 29.
    std::vector<std::uint8_t> image(29);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Image"), RegValue::binary(image));
    EXPECT_EQ(query(*reg_, HKLM, "SOFTWARE\\Corvex", "Eq=hex"), RegValue::sz("a=b"));
    EXPECT_EQ(query(*reg_, HKCU, "Software\\Corvex\\RangeView\\Preferences", "Samples"),
              RegValue::binary({4, 0, 0, 0}));
}

TEST_F(RegFile, ReadsVersion5FilesInUtf16) {
    const std::string utf8 =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Corvex]\r\n"
        "\"Name\"=\"caf\xc3\xa9\"\r\n"
        "\"List\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
        "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n";
    // The same text as the Windows editor saves it: UTF-16LE with a byte order mark.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII byte becomes a unit with a zero high byte. The only lead byte 0xC3 joins with the
    // next byte, so C3 A9 becomes 0xC0 | (0xA9 & 0x3F) = 0xE9. Each unit is then written low byte
    // first.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned unit = c;
        if (c == 0xC3) {  // the one two-byte character in the text
            unit = 0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        }
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    std::vector<kreg::RegFileEntry> entries;
    ASSERT_TRUE(kreg::parseRegFile(utf16, entries));
    ASSERT_TRUE(kreg::applyRegFile(*reg_, entries));
    EXPECT_EQ(query(*reg_, HKCU, "Software\\Corvex", "Name"), RegValue::sz("caf\xc3\xa9"));
    // In a version 5.00 file, hex(7) bytes are UTF-16. 61 00 with 00 00 gives "a", e9 00 with 00
    // 00 gives "é", and the last 00 00 ends the list; the result is stored as UTF-8.
    EXPECT_EQ(query(*reg_, HKCU, "Software\\Corvex", "List"), RegValue::multiSz({"a", "\xc3\xa9"}));
    EXPECT_EQ(query(*reg_, HKCU, "Software\\Corvex", "Path"),
              (RegValue{RegType::ExpandSz, std::string("%A%")}));
}

TEST(RegFileFaults, AreNamedByLineAndNothingIsKept) {
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", "not a registry script"},
        {"[HKEY_CURRENT_USER\\K]\n", "not a registry script"},
        {"REGEDIT4\n\"v\"=\"x\"\n", "line 2: a value before the first key"},
        {"REGEDIT4\n[HKEY_CLASSES_ROOT\\K]\n", "line 2:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\K\n", "line 2: a key line must end with ']'"},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", "line 2: a hive's root cannot be deleted"},
        {"REGEDIT4\n[-HKCU\\K]\n\"v\"=\"x\"\n",
         "line 3: a value under a key that is being deleted"},
        {head + "\"v\"=hex(b):00,00,00,00,00,00,00,00\n", "line 4: value type hex(11)"},
        {head + "\"v\"=hex:0g\n", "line 4: hex data"},
        {head + "\"v\"=hex:100\n", "line 4: hex data"},
        {head + "\"v\"=hex(4):01,02\n", "line 4: REG_DWORD data has the wrong length"},
        {head + "\"v\"=dword:123456789\n", "line 4: dword:"},
        {head + "\"v\"=\"unclosed\n", "line 4: the text has no closing quote"},
        {head + "\"v=\"x\"\n", "line 4:"},
        {head + "\"v\" \"x\"\n", "line 4: '=' expected"},
        {head + "\"v\"=word:1\n", "line 4: unrecognised value data"},
        {head + "v=1\n", "line 4: a line must be"},
        {head + "\"ok\"=\"1\"\n\"bad\"=hex:zz\n", "line 5: hex data"},
    };
    for (const Case& c : cases) {
        std::vector<kreg::RegFileEntry> entries(1);
        RegStatus s = kreg::parseRegFile(c.text, entries);
        EXPECT_EQ(s.code, RegError::InvalidArgument) << c.text;
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << c.text << "\n" << s.message;
        EXPECT_EQ(entries.size(), 1u) << "entries changed for: " << c.text;
    }
}

}  // namespace
}  // namespace corvex
