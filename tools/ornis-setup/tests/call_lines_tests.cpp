// The lines of `ornis-setup calls`.
#include <gtest/gtest.h>

#include "tools/ornis-setup/call_lines.h"

namespace corvex::ornis {
namespace {

// Six lines give five calls, because the blank line is skipped. The extra blanks and the quotes
// vanish from "Lab PC 2". Backslashes stay as they are while the trailing CR is dropped. An empty
// pair of quotes gives an empty argument, and the last line, which has no newline, is still read.
TEST(CallLinesTest, SplitsWordsKeepsQuotedBlanksAndBackslashes) {
    const auto parsed = parseCallLines(
        "SetCardOption PCMCIA7300\n"
        "\n"
        "  SetValue   NodeName \"Lab PC 2\"\n"
        "RemoveAdapterSetVars WL2250 PCMCIA SOFTWARE\\Microsoft\\NetworkCards\\1\r\n"
        "SetValue NodeName \"\"\n"
        "IsSoftexPcmcia");
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.calls.size(), 5u);
    EXPECT_EQ(parsed.calls[1].entry, "SetValue");
    EXPECT_EQ(parsed.calls[1].arguments, (std::vector<std::string>{"NodeName", "Lab PC 2"}));
    EXPECT_EQ(parsed.calls[2].arguments.back(), "SOFTWARE\\Microsoft\\NetworkCards\\1");
    EXPECT_EQ(parsed.calls[3].arguments, (std::vector<std::string>{"NodeName", ""}));
    EXPECT_TRUE(parsed.calls[4].arguments.empty());
}

// The line number counts from 1 across the good lines before it, a lowercase name is refused, and
// an unclosed quote is reported with the line's own text. In each case no call is kept, even when
// the lines before the bad one were good.
TEST(CallLinesTest, ABadLineIsNamedAndNothingIsKept) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"SetCardOption ISA7300\nFormatDisk C:\n", "line 2: no entry point FormatDisk"},
        {"getvalue SSID1\n", "line 1: no entry point getvalue"},
        {"SetValue NodeName \"Lab\n", "line 1: a quote is not closed: SetValue NodeName \"Lab"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCallLines(c.text);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_TRUE(parsed.calls.empty());
    }
}

}  // namespace
}  // namespace corvex::ornis
