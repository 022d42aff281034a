/*
 * Pins down readKeyword and parseNetworkAddress by expectations alone. The first test reads a
 * table of registry values, each as the parameter type its row asks for, and compares the status,
 * the resulting type, the integer and the text. The second feeds address strings and checks the
 * bytes or the refusal.
 */
#include "platform/ndishost/keywords.h"

#include <gtest/gtest.h>

namespace corvex::ndishost {
namespace {

using namespace ndis;

TEST(KeywordReading, TypesAndBases) {
    // One row holds the stored value, the type passed to readKeyword as asked, and the expected
    // status, type, integer and text.
    struct Case {
        const char* name;
        RegValue value;
        NDIS_PARAMETER_TYPE asked;
        NDIS_STATUS status;
        NDIS_PARAMETER_TYPE type;
        std::uint32_t integer;
        const char* text;
    };
    // The edges traced here: "FFFFFFFF" is the largest hex text accepted, while "100000000" is
    // 2^32, one past it, and fails; "-1" read as decimal comes back as 0xFFFFFFFF.
    const Case cases[] = {
        // A REG_DWORD is taken as it is, whatever the driver asks for.
        {"dword as hex", RegValue::dword(0x180), NdisParameterHexInteger, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 0x180, ""},
        {"dword as dec", RegValue::dword(384), NdisParameterInteger, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 384, ""},
        {"dword as string", RegValue::dword(7), NdisParameterString, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 7, ""},
        // Text of a "hex" keyword is base 16, of a "dec" keyword base 10.
        {"text as hex", RegValue::sz("180"), NdisParameterHexInteger, NDIS_STATUS_SUCCESS,
         NdisParameterHexInteger, 0x180, ""},
        {"text as dec", RegValue::sz("180"), NdisParameterInteger, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 180, ""},
        {"hex with prefix", RegValue::sz("0xD0000"), NdisParameterHexInteger, NDIS_STATUS_SUCCESS,
         NdisParameterHexInteger, 0xD0000, ""},
        {"dec with blanks", RegValue::sz(" 10 "), NdisParameterInteger, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 10, ""},
        {"largest", RegValue::sz("FFFFFFFF"), NdisParameterHexInteger, NDIS_STATUS_SUCCESS,
         NdisParameterHexInteger, 0xFFFFFFFF, ""},
        {"negative wraps", RegValue::sz("-1"), NdisParameterInteger, NDIS_STATUS_SUCCESS,
         NdisParameterInteger, 0xFFFFFFFF, ""},
        {"hex digit in dec", RegValue::sz("1A"), NdisParameterInteger, NDIS_STATUS_FAILURE,
         NdisParameterInteger, 0, ""},
        {"empty text", RegValue::sz(""), NdisParameterHexInteger, NDIS_STATUS_FAILURE,
         NdisParameterInteger, 0, ""},
        {"too large", RegValue::sz("100000000"), NdisParameterHexInteger, NDIS_STATUS_FAILURE,
         NdisParameterInteger, 0, ""},
        {"text as string", RegValue::sz("Lab 3"), NdisParameterString, NDIS_STATUS_SUCCESS,
         NdisParameterString, 0, "Lab 3"},
        {"binary", RegValue::binary({1, 2}), NdisParameterInteger, NDIS_STATUS_FAILURE,
         NdisParameterInteger, 0, ""},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message, since all rows share one test.
        SCOPED_TRACE(c.name);
        const auto r = readKeyword(c.value, c.asked);
        EXPECT_EQ(r.status, c.status);
        // Type, integer and text are compared only for rows expected to succeed; for failing rows
        // the status alone counts.
        if (c.status == NDIS_STATUS_SUCCESS) {
            EXPECT_EQ(r.type, c.type);
            EXPECT_EQ(r.integer, c.integer);
            EXPECT_EQ(r.text, c.text);
        }
    }
}

TEST(KeywordReading, NetworkAddressText) {
    // Twelve hex digits become six bytes, two digits per byte, and upper and lower case read
    // alike, as the next case shows too.
    EXPECT_EQ(parseNetworkAddress("001d7a4c3001"),
              (std::vector<std::uint8_t>{0x00, 0x1D, 0x7A, 0x4C, 0x30, 0x01}));
    EXPECT_EQ(parseNetworkAddress("0A0b"), (std::vector<std::uint8_t>{0x0A, 0x0B}));
    EXPECT_FALSE(parseNetworkAddress("001d7a4c300"));     // odd
    EXPECT_FALSE(parseNetworkAddress("00:1d:7a:4c:30"));  // separators
    EXPECT_FALSE(parseNetworkAddress("001d7a4c300102"));  // 7 bytes
    EXPECT_FALSE(parseNetworkAddress(""));
}

}  // namespace
}  // namespace corvex::ndishost
