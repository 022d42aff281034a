/*
 * Table-driven checks of the registry's name rules and its value codec. They cover which paths
 * splitKeyPath accepts and refuses, name comparison and folding that ignore letter case, hive and
 * type names, and each value type's byte layout in both directions. Every value case must pass
 * checkValue before encodeValue and decodeValue are compared with the expected bytes. A further
 * table lists values that checkValue must refuse. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sqlite/reg_names.h"
#include "platform/sqlite/value_codec.h"

namespace corvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes as they are, embedded zeros included, so a string_view with an explicit length
// can spell a layout that ends in zeros.
Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(KeyPath, SplitsAndRejects) {
    struct Case {
        std::string path;
        bool ok;
        std::vector<std::string> names;
    };
    // Leading and trailing separators are dropped, and an empty path or a lone separator gives no
    // names. An empty segment between two separators is refused. 255 characters is the longest
    // name accepted; 256 is not.
    const Case cases[] = {
        {"", true, {}},
        {"\\", true, {}},
        {"SOFTWARE", true, {"SOFTWARE"}},
        {"\\SYSTEM\\CurrentControlSet\\", true, {"SYSTEM", "CurrentControlSet"}},
        {"a b\\c.d", true, {"a b", "c.d"}},
        {"a\\\\b", false, {}},
        {std::string(256, 'k'), false, {}},
        {std::string(255, 'k'), true, {std::string(255, 'k')}},
    };
    for (const Case& c : cases) {
        // Seeded with a stale entry, so the accepted cases also prove that splitKeyPath replaces
        // the output rather than appending to it.
        std::vector<std::string> names{"stale"};
        RegStatus s = reg::splitKeyPath(c.path, names);
        EXPECT_EQ(s.ok(), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(names, c.names) << c.path;
        } else {
            EXPECT_EQ(s.code, RegError::InvalidArgument);
            EXPECT_FALSE(s.message.empty());
        }
    }
    std::string deep;
    // The loop runs kMaxKeyDepth + 1 times, so the path has one segment more than the depth limit,
    // and it must be refused.
    for (std::size_t i = 0; i <= reg::kMaxKeyDepth; ++i) {
        deep += "k\\";
    }
    std::vector<std::string> names;
    EXPECT_EQ(reg::splitKeyPath(deep, names).code, RegError::InvalidArgument);
}

TEST(Names, CaseRulesAndTypeNames) {
    EXPECT_TRUE(reg::sameName("Software\\Corvex", "SOFTWARE\\corvex"));
    // A trailing space counts: names match only when they are equal apart from letter case.
    EXPECT_FALSE(reg::sameName("Corvex", "Corvex "));
    EXPECT_EQ(reg::foldName("NodeName_1"), "nodename_1");
    EXPECT_EQ(reg::fullKeyName(Hive::LocalMachine, "\\SYSTEM\\"), "HKEY_LOCAL_MACHINE\\SYSTEM");
    EXPECT_EQ(reg::fullKeyName(Hive::CurrentUser, ""), "HKEY_CURRENT_USER");
    EXPECT_EQ(reg::typeFromName("reg_multi_sz"), RegType::MultiSz);
    // REG_QWORD is not among the types this registry knows, so its name maps to nothing.
    EXPECT_EQ(reg::typeFromName("REG_QWORD"), std::nullopt);
    EXPECT_STREQ(reg::typeName(RegType::ExpandSz), "REG_EXPAND_SZ");
    // 11 and 5 lie outside the known set, so typeName gives its fallback and isKnownType refuses
    // 5, while 7 is accepted.
    EXPECT_STREQ(reg::typeName(static_cast<RegType>(11)), "REG_UNKNOWN");
    EXPECT_TRUE(reg::isKnownType(7));
    EXPECT_FALSE(reg::isKnownType(5));
}

TEST(ValueCodec, WindowsLayoutsRoundTrip) {
    struct Case {
        RegValue value;
        Bytes bytes;
    };
    // A REG_SZ gets one zero even when empty. A DWORD is little-endian, so 0x12345678 becomes 78
    // 56 34 12. A multi-string list ends with one extra zero, so an empty list is a single zero
    // and a list holding one empty text is two.
    const Case cases[] = {
        {RegValue::sz("ab"), bytesOf(std::string_view("ab\0", 3))},
        {RegValue::sz(""), Bytes{0}},
        {RegValue{RegType::ExpandSz, std::string("%SystemRoot%")},
         bytesOf(std::string_view("%SystemRoot%\0", 13))},
        {RegValue::dword(0x12345678), Bytes{0x78, 0x56, 0x34, 0x12}},
        {RegValue::binary({0, 0xff, 7}), Bytes{0, 0xff, 7}},
        {RegValue{RegType::None, Bytes{}}, Bytes{}},
        {RegValue::multiSz({"a", "bc"}), bytesOf(std::string_view("a\0bc\0\0", 6))},
        {RegValue::multiSz({}), Bytes{0}},
        {RegValue::multiSz({""}), Bytes{0, 0}},
        {RegValue::multiSz({"a", "", "b"}), bytesOf(std::string_view("a\0\0b\0\0", 6))},
    };
    for (const Case& c : cases) {
        // ASSERT stops at the first invalid case, since encodeValue is only meant for values that
        // pass checkValue.
        ASSERT_TRUE(reg::checkValue(c.value)) << reg::typeName(c.value.type);
        EXPECT_EQ(reg::encodeValue(c.value), c.bytes) << reg::typeName(c.value.type);
        EXPECT_EQ(reg::decodeValue(c.value.type, c.bytes), c.value) << reg::typeName(c.value.type);
    }
}

TEST(ValueCodec, ForeignLayoutsDecodeAndBadOnesDoNot) {
    // Texts written without their final zero, as some tools do.
    EXPECT_EQ(reg::decodeValue(RegType::Sz, bytesOf("abc")), RegValue::sz("abc"));
    // Without the list's closing zero, the last text is still kept.
    EXPECT_EQ(reg::decodeValue(RegType::MultiSz, bytesOf(std::string_view("a\0b", 3))),
              RegValue::multiSz({"a", "b"}));
    // No bytes at all decode to an empty list rather than to nothing.
    EXPECT_EQ(reg::decodeValue(RegType::MultiSz, Bytes{}), RegValue::multiSz({}));
    EXPECT_EQ(reg::decodeValue(RegType::Dword, Bytes{1, 2, 3}), std::nullopt);
    // An unknown type decodes to nothing, even when bytes are present.
    EXPECT_EQ(reg::decodeValue(static_cast<RegType>(9), Bytes{1}), std::nullopt);
}

TEST(ValueCodec, DataMustSuitTheType) {
    // Each entry pairs a type with the wrong data alternative, holds a zero inside a text, or uses
    // a type outside the known set. Every one must be refused with a message.
    const RegValue bad[] = {
        {RegType::Sz, std::uint32_t{1}},
        {RegType::Dword, std::string("1")},
        {RegType::Binary, std::vector<std::string>{}},
        {RegType::MultiSz, std::string("a")},
        {RegType::Sz, std::string("a\0b", 3)},
        {RegType::MultiSz, std::vector<std::string>{"ok", std::string("x\0", 2)}},
        {static_cast<RegType>(5), Bytes{}},
    };
    for (const RegValue& v : bad) {
        RegStatus s = reg::checkValue(v);
        EXPECT_EQ(s.code, RegError::InvalidArgument) << static_cast<int>(v.type);
        EXPECT_FALSE(s.message.empty());
    }
}

}  // namespace
}  // namespace corvex
