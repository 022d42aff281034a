/*
 * Checks the channel-set tables. The tests cover which channels each set lists and how they are
 * labelled, how an unlisted channel falls back to the first entry, how offered transmit powers
 * stop at the set's ceiling, and the default channel and power per set.
 */
#include "kestra/properties/channel_lists.h"

#include <gtest/gtest.h>

namespace corvex::kestra {
namespace {

TEST(ChannelLists, EachSetListsItsChannelsWithTheirLabels) {
    struct Case {
        std::uint16_t set;
        std::uint16_t first;
        std::uint16_t last;
    };
    // Each set is a contiguous run, so the size must be last - first + 1. For example, Israel
    // lists 3..9, which is seven entries.
    for (const Case c : {Case{channelset::kNorthAmerica, 1, 11}, Case{channelset::kEtsi, 1, 13},
                         Case{channelset::kJapan, 14, 14}, Case{channelset::kSpain, 10, 11},
                         Case{channelset::kFrance, 10, 13}, Case{channelset::kBelgium, 11, 13},
                         Case{channelset::kIsrael, 3, 9}, Case{channelset::kCanada, 1, 8},
                         Case{channelset::kJapanWideband, 1, 14}, Case{channelset::kTest, 1, 11}}) {
        const auto entries = channelEntries(c.set);
        ASSERT_FALSE(entries.empty()) << c.set;
        EXPECT_EQ(entries.front().channel, c.first) << c.set;
        EXPECT_EQ(entries.back().channel, c.last) << c.set;
        EXPECT_EQ(entries.size(), std::size_t(c.last - c.first + 1)) << c.set;
    }
    // Japan Wideband lists all 14 channels, so it shows every label width. The padding narrows as
    // the number grows. Frequencies follow 2412 + 5 × (channel − 1) through 13, so 9 gives 2452,
    // and 14 stands apart at 2484.
    const auto all = channelEntries(channelset::kJapanWideband);
    EXPECT_EQ(all[0].text, " 1   (2412 MHz)");
    EXPECT_EQ(all[8].text, " 9   (2452 MHz)");
    EXPECT_EQ(all[9].text, "10  (2457 MHz)");
    EXPECT_EQ(all[13].text, "14 (2484 MHz)");
}

TEST(ChannelLists, AnUnlistedChannelSelectsTheFirstEntry) {
    const auto belgium = channelEntries(channelset::kBelgium);
    // channelIndex gives a position in the list and 0 for a channel absent from it. Belgium starts
    // at 11, so channel 1 maps to index 0, the entry for 11.
    EXPECT_EQ(belgium[channelIndex(belgium, 12)].channel, 12);
    EXPECT_EQ(belgium[channelIndex(belgium, 1)].channel, 11);
    const auto israel = channelEntries(channelset::kIsrael);
    EXPECT_EQ(israel[channelIndex(israel, 0)].channel, 3);
}

TEST(ChannelLists, PowerListsStopAtTheCeilingOfTheChannelSet) {
    struct Case {
        std::uint16_t set;
        std::vector<std::uint16_t> levels;
        std::vector<std::uint16_t> offered;
    };
    const std::vector<std::uint16_t> upTo100{1, 5, 20, 30, 50, 100};
    // levels are the adapter's power levels in order, and offered is what powerEntries must
    // return. ETSI with levels up to 100 stops at 50, yet with {1, 5, 50} it drops 50 as well.
    for (const Case& c : {
             Case{channelset::kEtsi, upTo100, {1, 5, 20, 30, 50}},
             Case{channelset::kEtsi, {1, 5, 50}, {1, 5}},  // highest 50: ceiling 30
             Case{channelset::kIsrael, {1, 30}, {1, 30}},
             Case{channelset::kJapan, {1, 30}, {1, 30}},  // ceiling 100 above the highest
             Case{channelset::kJapan, {1, 30, 200}, {1, 30}},
             Case{channelset::kNorthAmerica, upTo100, upTo100},
         }) {
        CapsRecord caps;
        caps.setChannelSet(c.set);
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            caps.setPowerLevel(i, c.levels[i]);
        }
        EXPECT_EQ(powerEntries(caps), c.offered) << c.set;
    }
    // powerText right-aligns the number to three places before " mW".
    EXPECT_EQ(powerText(5), "  5 mW");
    EXPECT_EQ(powerText(100), "100 mW");
}

TEST(ChannelLists, DefaultsByChannelSet) {
    EXPECT_EQ(radioDefaults(channelset::kEtsi)->channel, 7);
    EXPECT_EQ(radioDefaults(channelset::kEtsi)->powerMw, 50);
    EXPECT_EQ(radioDefaults(channelset::kJapan)->channel, 14);
    EXPECT_EQ(radioDefaults(channelset::kBelgium)->channel, 11);
    EXPECT_EQ(radioDefaults(channelset::kIsrael)->channel, 6);
    EXPECT_EQ(radioDefaults(channelset::kJapanWideband)->powerMw, 100);
    EXPECT_EQ(radioDefaults(channelset::kCanada)->channel, 6);
    EXPECT_EQ(radioDefaults(channelset::kCanada)->powerMw, 100);
    // Sets with no defaults give nullopt rather than a fallback entry.
    EXPECT_FALSE(radioDefaults(11).has_value());
    EXPECT_FALSE(radioDefaults(12).has_value());
}

}  // namespace
}  // namespace corvex::kestra
