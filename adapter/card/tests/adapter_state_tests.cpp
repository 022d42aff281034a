// The adapter type, count and model check.
#include "adapter/card/adapter_state.h"

#include <gtest/gtest.h>

#include "adapter/card/testing/scripted_card.h"
#include "platform/clock/virtual_clock.h"

namespace corvex {
namespace {

using testing::ScriptedCard;

// Calling countOneLess on a zero count leaves it at zero. Two countOne calls and then one
// countOneLess give 1. Two more countOneLess calls bring it back to zero, not to -1.
TEST(AdapterState, TheCountNeverGoesBelowZero) {
    AdapterState state;
    state.countOneLess();
    EXPECT_EQ(state.count(), 0);
    state.countOne();
    state.countOne();
    state.countOneLess();
    EXPECT_EQ(state.count(), 1);
    state.countOneLess();
    state.countOneLess();
    EXPECT_EQ(state.count(), 0);
}

// Builds a capabilities record with its length field set to the full record size and only the
// manufacturer name filled in, so each case differs in nothing but that name.
CapsRecord capsOf(std::string_view manufacturer) {
    CapsRecord caps;
    caps.setLength(CapsRecord::kSize);
    caps.setManufacturerName(manufacturer);
    return caps;
}

TEST(AdapterState, TheModelCheckReadsTheCapabilitiesOnceAndWantsTheMakersName) {
    VirtualClock clock;
    ScriptedCard card(clock);
    card.Open();
    card.setCaps(capsOf("Brenn Wireless"));
    AdapterState state;

    // Not before the adapter is the supported one; nothing is read then.
    EXPECT_FALSE(state.modelCheck(card));
    // A model check made before the type is adaptertype::kSupported answers false without calling
    // GetCaps, so the journal count is still zero.
    EXPECT_EQ(card.countOf("GetCaps"), 0u);

    state.type = adaptertype::kSupported;
    EXPECT_TRUE(state.modelCheck(card));
    card.setCaps(capsOf("Other Radio Co"));
    EXPECT_TRUE(state.modelCheck(card));  // the first reading stands
    // Both true answers rest on one GetCaps call, so the result of the first check is kept on the
    // state.
    EXPECT_EQ(card.countOf("GetCaps"), 1u);
    // The model name the state reports does not come from the manufacturer string in the
    // capabilities record.
    EXPECT_EQ(state.modelName, "WL2250");
}

TEST(AdapterState, OtherManufacturersAndUnreadableCapabilitiesAreNotTheMakersOwn) {
    struct Case {
        const char* manufacturer;
        bool fails;
        bool makersOwn;
    };
    // The short name alone passes, while the same name missing a letter or written in lower case
    // does not. A correct name fails too when GetCaps fails.
    for (const Case& c :
         {Case{"Brenn", false, true}, Case{"Bren", false, false},
          Case{"brenn wireless", false, false}, Case{"Brenn Wireless", true, false}}) {
        VirtualClock clock;
        ScriptedCard card(clock);
        card.Open();
        card.setCaps(capsOf(c.manufacturer));
        if (c.fails) {
            // Without a count, fail makes every GetCaps call fail, so the capabilities are never
            // read.
            card.fail("GetCaps");
        }
        AdapterState state;
        state.type = adaptertype::kSupported;
        EXPECT_EQ(state.modelCheck(card), c.makersOwn) << c.manufacturer;
    }
}

}  // namespace
}  // namespace corvex
