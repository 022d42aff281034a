#include "platform/text/utf16.h"

#include <gtest/gtest.h>

namespace corvex::text {
namespace {

TEST(Utf16, RoundTripAndBrokenInput) {
    const std::string text = "Caf\xC3\xA9 \xF0\x9F\x93\xA1";  // e-acute, a satellite dish
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Caf\u00E9 \U0001F4E1");
    EXPECT_EQ(utf16ToUtf8(wide), text);
    // Broken input never yields broken output.
    EXPECT_EQ(utf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD");  // overlong
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvex::text
