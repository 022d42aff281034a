// The value texts of the status report, case by case.
#include "kestra/reports/status_texts.h"

#include <gtest/gtest.h>

#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra::status {
namespace {

TEST(StatusTexts, ChannelAndFrequencyByChannelSet) {
    struct Case {
        std::uint16_t channel, set;
        const char* text;
    };
    // By these cases, sets 0 and 1 give 2412 MHz plus 5 MHz per channel above 1, so 6 gives 2412 +
    // 25 = 2437 and 13 gives 2472. Channel 14 on set 0 and channel 15 on set 9 give 2484, set 2
    // gives 2484 for any channel, and sets 6, 11 and 12 read "Unknown".
    for (const Case& c : {Case{14, 0, "14    (2484 MHz)"}, Case{6, 0, "6    (2437 MHz)"},
                          Case{1, 1, "1    (2412 MHz)"}, Case{13, 1, "13    (2472 MHz)"},
                          Case{15, 9, "15    (2484 MHz)"}, Case{1, 2, "1    (2484 MHz)"},
                          Case{14, 2, "14    (2484 MHz)"}, Case{3, 6, "Unknown"},
                          Case{9, 6, "Unknown"}, Case{6, 11, "Unknown"}, Case{6, 12, "Unknown"}}) {
        EXPECT_EQ(channelText(c.channel, c.set), c.text) << c.channel << " on set " << c.set;
    }
}

// Fills power level slots from 0 upward with the given values; slots past the list keep their
// default.
CapsRecord withLevels(std::uint16_t set, std::vector<std::uint16_t> levels) {
    CapsRecord caps;
    caps.setChannelSet(set);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        caps.setPowerLevel(i, levels[i]);
    }
    return caps;
}

TEST(StatusTexts, PowerLevels) {
    CfgX200 config;
    // With no transmit power in the configuration, the text depends on the channel set: the same
    // six levels give 50 mW on sets 1, 3, 4 and 6 and 100 mW on set 0. A configured transmit power
    // of 20 replaces that choice.
    const CapsRecord upTo100 = withLevels(1, {1, 5, 20, 30, 50, 100});
    EXPECT_EQ(powerLevelText(config, upTo100), "50 mW");
    for (std::uint16_t set : {3, 4, 6}) {
        EXPECT_EQ(powerLevelText(config, withLevels(set, {1, 5, 20, 30, 50, 100})), "50 mW");
        EXPECT_EQ(powerLevelText(config, withLevels(set, {1, 5, 20, 50})), "30 mW");
    }
    EXPECT_EQ(powerLevelText(config, withLevels(0, {1, 5, 20, 30, 50, 100})), "100 mW");
    EXPECT_EQ(powerLevelText(config, withLevels(2, {1, 5, 20})), "20 mW");
    config.setTransmitPower(20);
    EXPECT_EQ(powerLevelText(config, upTo100), "20 mW");

    // The list starts with a space, ends with " mW", and holds all eight levels when eight are
    // given.
    EXPECT_EQ(availablePowerText(withLevels(0, {1, 5, 20})), " 1, 5, 20 mW");
    EXPECT_EQ(availablePowerText(withLevels(0, {1, 2, 3, 4, 5, 6, 7, 8})),
              " 1, 2, 3, 4, 5, 6, 7, 8 mW");
    // The list ends at the first zero.
    CapsRecord gap = withLevels(0, {1, 5, 0, 20});
    EXPECT_EQ(availablePowerText(gap), " 1, 5 mW");
}

TEST(StatusTexts, UpTimeWithAndWithoutDays) {
    struct Case {
        std::uint32_t seconds;
        const char* label;
        const char* value;
    };
    // 1000000 seconds is 11 days (950400 s) plus 49600 s, which is 13 h 46 min 40 s; the label
    // switches at exactly 86400, and "day" takes an "s" from 2 days.
    for (const Case& c :
         {Case{0, "Up Time (hh:mm:ss)", "00:00:00"}, Case{3723, "Up Time (hh:mm:ss)", "01:02:03"},
          Case{86399, "Up Time (hh:mm:ss)", "23:59:59"},
          Case{86400, "Up Time (days, hh:mm:ss)", "1 day, 00:00:00"},
          Case{90061, "Up Time (days, hh:mm:ss)", "1 day, 01:01:01"},
          Case{172800, "Up Time (days, hh:mm:ss)", "2 days, 00:00:00"},
          Case{1000000, "Up Time (days, hh:mm:ss)", "11 days, 13:46:40"}}) {
        const UpTime t = upTimeText(c.seconds);
        EXPECT_EQ(t.label, c.label) << c.seconds;
        EXPECT_EQ(t.value, c.value) << c.seconds;
    }
}

TEST(StatusTexts, AccessPointNamesArePrintableTextWithinTheirSixteenBytes) {
    StatusRecord st;
    st.setApName("Lobby");
    // A control byte such as 0x07 or a byte above 0x7E such as 0xE9 makes the whole name read "No
    // Name Specified", as an empty name does.
    EXPECT_EQ(apNameText(st), "Lobby");
    st.setApName("");
    EXPECT_EQ(apNameText(st), "No Name Specified");
    st.setApName("Lab\x07");
    EXPECT_EQ(apNameText(st), "No Name Specified");
    st.setApName("Caf\xE9");
    EXPECT_EQ(apNameText(st), "No Name Specified");
    // Sixteen characters and no terminator: the byte after them is not read.
    st.setApName("ABCDEFGHIJKLMNOP");
    st.setApMacAddress({0x51, 0x52, 0, 0, 0, 0});  // 'Q', 'R' right after the name
    EXPECT_EQ(apNameText(st), "ABCDEFGHIJKLMNOP");
}

TEST(StatusTexts, MacAddressLabelFollowsTheConfiguredAddress) {
    CapsRecord caps;
    caps.setFactoryMacAddress({0x00, 0x1D, 0x7A, 0x12, 0x34, 0x56});
    CfgX200 config;
    // The label reads Factory both when the configuration has no address and when it holds the
    // factory one, and User Defined only when they differ; with both records empty the value is an
    // empty string.
    EXPECT_EQ(macLine(config, caps).label, "MAC Address (Factory)");
    EXPECT_EQ(macLine(config, caps).value, "00:1D:7A:12:34:56");
    config.setMacAddress({0x00, 0x1D, 0x7A, 0x12, 0x34, 0x56});
    EXPECT_EQ(macLine(config, caps).label, "MAC Address (Factory)");
    config.setMacAddress({0x02, 0x00, 0x00, 0x00, 0x00, 0x0A});
    EXPECT_EQ(macLine(config, caps).label, "MAC Address (User Defined)");
    EXPECT_EQ(macLine(config, caps).value, "02:00:00:00:00:0A");
    EXPECT_EQ(macLine(CfgX200{}, CapsRecord{}).value, "");
}

TEST(StatusTexts, RatesAntennasPowerSavingAndDevice) {
    StatusRecord st;
    st.setModeFlags(statusmode::kAssociated);
    // Rate codes count 500 Kbps steps, so 11 gives 5.5 Mbps and 22 gives 11 Mbps; code 3 reads
    // "Unknown", and any rate reads "Unknown" once the mode is only Configured.
    for (const auto& [r, text] :
         {std::pair{1, "500 Kbps"}, std::pair{2, "1 Mbps"}, std::pair{4, "2 Mbps"},
          std::pair{11, "5.5 Mbps"}, std::pair{22, "11 Mbps"}, std::pair{3, "Unknown"}}) {
        st.setTransmitRate(static_cast<std::uint16_t>(r));
        EXPECT_EQ(linkSpeedText(st), text) << r;
    }
    st.setModeFlags(statusmode::kConfigured);
    EXPECT_EQ(linkSpeedText(st), "Unknown");

    CfgX200 config;
    config.setAutomaticRates();
    // Index 0 means automatic selection; codes 1 and 22 share index 4.
    EXPECT_EQ(dataRateIndex(config), 0);
    for (const auto& [r, index] : {std::pair{2, 1}, std::pair{0x84, 2}, std::pair{11, 3},
                                   std::pair{22, 4}, std::pair{1, 4}}) {
        config.setFixedRate(static_cast<std::uint8_t>(r));
        EXPECT_EQ(dataRateIndex(config), index) << r;
    }
    EXPECT_EQ(dataRateText(0), "Auto Rate Selection");
    EXPECT_EQ(dataRateText(3), "5.5 Mbps Only");

    // By these cases, the low byte picks Rx and the high byte Tx, with 1 meaning right and 2 left,
    // while 0 and 3 both mean diversity.
    for (const auto& [bits, text] : {std::pair{0x0000, "Rx->Diversity  Tx->Diversity"},
                                     std::pair{0x0201, "Rx->Right Only  Tx->Left Only"},
                                     std::pair{0x0102, "Rx->Left Only  Tx->Right Only"},
                                     std::pair{0x0303, "Rx->Diversity  Tx->Diversity"}}) {
        config.setAntennaSelection(static_cast<std::uint16_t>(bits));
        EXPECT_EQ(antennaText(config), text) << bits;
    }
    // Power save modes 1 and 3 both read PSP, and 2 and 4 both read Fast PSP.
    for (const auto& [mode, text] :
         {std::pair{0, "CAM"}, std::pair{1, "PSP"}, std::pair{3, "PSP"}, std::pair{2, "Fast PSP"},
          std::pair{4, "Fast PSP"}, std::pair{5, "Unknown"}}) {
        EXPECT_EQ(powerSaveText(static_cast<std::uint16_t>(mode)), text) << mode;
    }
    EXPECT_EQ(deviceText("PCI"), "WL2250 Series PCI");
    EXPECT_EQ(deviceText("ISA"), "WL2250 Series ISA");
    EXPECT_EQ(deviceText("PCMCIA"), "WL2250 Series PCMCIA");
    // An empty bus name reads as PCMCIA.
    EXPECT_EQ(deviceText(""), "WL2250 Series PCMCIA");
}

TEST(StatusTexts, ManufacturerAndBootBlock) {
    CapsRecord caps;
    caps.setManufacturerName("Brenn Wireless");
    // One manufacturer name is shown as "Corvex, Inc."; any other is shown as stored.
    EXPECT_EQ(manufacturerText(caps), "Corvex, Inc.");
    caps.setManufacturerName("Other Radio Co");
    EXPECT_EQ(manufacturerText(caps), "Other Radio Co");

    // The text is taken from the even bytes from offset 10 and stops at the first zero, here
    // offset 18 right after "1.14".
    std::uint8_t block[32] = {};
    const char* text = "1.14";
    for (int i = 0; text[i] != 0; ++i) {
        block[10 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        block[11 + 2 * i] = 0xEE;  // odd bytes are not part of it
    }
    EXPECT_EQ(bootBlockText(block), "1.14");
    for (int i = 10; i < 32; i += 2) {
        block[i] = 'A';
    }
    // Even offsets 10 to 30 leave room for (32 − 10) / 2 = 11 characters, so a block with no zero
    // yields eleven.
    EXPECT_EQ(bootBlockText(block), "AAAAAAAAAAA");  // at most 11 characters
}

}  // namespace
}  // namespace corvex::kestra::status
