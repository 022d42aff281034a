// Record decoding that the tool's own tests do not reach through the host.
#include <gtest/gtest.h>

#include "tools/radioctl/decode.h"

namespace corvex::radioctl {
namespace {

// The length word decides which fields are decoded: at 116 the access point's address is left out
// even though it is set, and at 128 the same record gains "ap_ip".
TEST(Decode, AShortStatusReadingHasNoExtendedFields) {
    StatusRecord s;
    s.setLength(116);
    s.setApIpAddress({10, 0, 0, 1});
    const auto j = statusJson(s);
    EXPECT_FALSE(j.contains("ap_ip"));
    s.setLength(128);
    EXPECT_EQ(statusJson(s)["ap_ip"], "10.0.0.1");
}

// Entries land by their own key index, not their place in the list: index 3 becomes keys[3] (shown
// as key 4), index 4 is the home key, 13 bytes report 128 bits and 5 bytes 40.
TEST(Decode, KeyTableEntriesByIndex) {
    const std::uint8_t key13[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const std::uint8_t key5[5] = {1, 2, 3, 4, 5};
    std::vector<std::optional<WepKeyRecord>> entries{
        WepKeyRecord::forKey(3, key13), std::nullopt, WepKeyRecord::forKey(4, key5),
        WepKeyRecord::transmitKeySelector(7), WepKeyRecord::cleared(0)};
    const auto j = keysJson(entries);
    EXPECT_EQ(j["keys"][3], (nlohmann::json{{"key", 4}, {"set", true}, {"bits", 128}}));
    EXPECT_EQ(j["keys"][0], (nlohmann::json{{"key", 1}, {"set", false}}));
    EXPECT_EQ(j["home_key"], (nlohmann::json{{"set", true}, {"bits", 40}}));
    EXPECT_EQ(j["transmit_key"], 1) << "an index beyond the four keys reads as key 1";
}

// A record whose length word stops at 128 reports a null hardware level even with 4 stored in the
// field.
TEST(Decode, CapabilitiesWithoutAHardwareLevel) {
    CapsRecord c;
    c.setLength(128);
    c.setHardwareLevel(4);
    EXPECT_TRUE(capsJson(c)["hardware_level"].is_null());
}

}  // namespace
}  // namespace corvex::radioctl
