// The reading rules that the records carry so that no caller re-derives them:
// which fields a reading of a given length holds, the values read in place of
// others, the length normalising, and the record captions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/records.h"

namespace corvex {
namespace {

// The word at 0x74 (short radio headers) and the address at 0x76 to 0x79 read as nullopt unless
// the length word is at least 128. 127 gives neither, and 128 gives both.
TEST(RecordRules, StatusExtendedFieldsNeedLength128) {
    struct Case {
        std::uint16_t length;
        bool extended;
    };
    for (const Case c :
         {Case{0, false}, Case{116, false}, Case{127, false}, Case{128, true}, Case{180, true}}) {
        SCOPED_TRACE(c.length);
        StatusRecord s;
        s.setLength(c.length);
        s.data()[0x74] = 1;  // short radio headers in use
        s.data()[0x76] = 192;
        s.data()[0x77] = 168;
        s.data()[0x78] = 1;
        s.data()[0x79] = 20;
        EXPECT_EQ(s.hasExtendedFields(), c.extended);
        EXPECT_EQ(s.shortRadioHeaders(), c.extended ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(s.apIpAddress(), c.extended
                                       ? std::optional<Ipv4Address>(Ipv4Address{192, 168, 1, 20})
                                       : std::nullopt);
        EXPECT_EQ(s.apIpAddressKnown(), c.extended);
    }
    // Radio headers word zero: present and "not in use".
    StatusRecord s;
    // A fresh record's radio headers word is zero, so with length 128 it reads as present and
    // false rather than nullopt.
    s.setLength(128);
    EXPECT_EQ(s.shortRadioHeaders(), std::optional<bool>(false));
    // An address with a zero octet is present but not known.
    s.setApIpAddress({10, 0, 0, 1});
    EXPECT_TRUE(s.apIpAddress().has_value());
    EXPECT_FALSE(s.apIpAddressKnown());
}

// Byte i holds i, so every field can be checked against its offset; for example, noiseDbm at 0x7B
// reads 0x7B. Reading 179 shows the last byte of the 180 was copied.
TEST(RecordRules, StatusHoldsTheLinkMetersReading) {
    // The link meter reads 180 bytes; the tail lands in the record unharmed.
    StatusRecord s;
    // The copy below writes through bytes().begin() for 180 bytes, so the record must have exactly
    // that much storage.
    ASSERT_EQ(s.size(), 180u);
    std::vector<std::uint8_t> reading(180);
    for (std::size_t i = 0; i < reading.size(); ++i) {
        reading[i] = static_cast<std::uint8_t>(i);
    }
    // The length word becomes 180 little-endian in place of the bytes 0 and 1 of the pattern.
    reading[0] = 180;
    reading[1] = 0;
    std::copy(reading.begin(), reading.end(), s.bytes().begin());
    EXPECT_EQ(s.length(), 180);
    EXPECT_EQ(s.bytes()[179], 179);
    EXPECT_EQ(s.noiseDbm(), 0x7B);
}

TEST(RecordRules, StatusTextFieldsStayInsideTheirBytes) {
    StatusRecord s;
    // An SSID length beyond the 32-byte field reads only the field.
    std::fill(s.data() + 0x10, s.data() + 0x30, std::uint8_t{'x'});
    s.data()[0x30] = 'y';
    s.setSsidLength(200);
    EXPECT_EQ(s.ssid(), std::string(32, 'x'));
    // 33 bytes do not fit, so setSsid refuses them and leaves the length word at 200.
    EXPECT_FALSE(s.setSsid(std::string(33, 'z')));
    EXPECT_EQ(s.ssidLength(), 200);
    // An access point name of all 16 bytes has no terminating zero.
    s.setApName("ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(s.apName(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(s.data()[0x40], 0);  // the MAC address after it is untouched
    s.setApName("AP");
    EXPECT_EQ(s.apName(), "AP");
    // A fresh record's mode flags are zero; isAssociated reads true once the flags include
    // statusmode::kAssociated.
    EXPECT_FALSE(s.isAssociated());
    s.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
    EXPECT_TRUE(s.isAssociated());
}

// The hardware level word at 0x80 reads only when the length word is above 128: 128 gives nullopt,
// and 129 or 130 give the stored 0x0203.
TEST(RecordRules, CapabilitiesOf128BytesHaveNoHardwareLevel) {
    struct Case {
        std::uint16_t length;
        std::optional<std::uint16_t> level;
    };
    for (const Case c :
         {Case{0, std::nullopt}, Case{128, std::nullopt}, Case{129, 0x0203}, Case{130, 0x0203}}) {
        SCOPED_TRACE(c.length);
        CapsRecord caps;
        caps.setLength(c.length);
        caps.setHardwareLevel(0x0203);
        EXPECT_EQ(caps.hardwareLevel(), c.level);
    }
}

// A table is usable only when its length is exactly 514 and the hardware caps include kNewerRadio.
// 512 and 516 fail, and CCK without the newer radio fails. Both overloads, taking the record or
// the bool, must agree.
TEST(RecordRules, SignalStrengthTableUsableOnlyAt514WithNewerRadio) {
    struct Case {
        std::uint16_t length;
        std::uint16_t hardwareCaps;
        bool validLength;
        bool usable;
    };
    for (const Case c : {Case{514, hwcaps::kNewerRadio, true, true},
                         Case{514, hwcaps::kNewerRadio | hwcaps::kCck, true, true},
                         Case{514, hwcaps::kCck | hwcaps::kWepAllRates, true, false},
                         Case{512, hwcaps::kNewerRadio, false, false},
                         Case{516, hwcaps::kNewerRadio, false, false},
                         Case{0, hwcaps::kNewerRadio, false, false}}) {
        SCOPED_TRACE(c.length);
        SignalStrengthTable t;
        t.setLength(c.length);
        CapsRecord caps;
        caps.setHardwareCaps(c.hardwareCaps);
        EXPECT_EQ(t.hasValidLength(), c.validLength);
        EXPECT_EQ(t.usable(caps), c.usable);
        EXPECT_EQ(t.usable(caps.hasHardware(hwcaps::kNewerRadio)), c.usable);
    }
}

// Entry i sits at 2 + 2 * i as two bytes, the percentage and then the dBm byte. So entry 0 is
// bytes 2 and 3, and entry 255 is bytes 512 and 513, the last of the 514.
TEST(RecordRules, SignalStrengthEntriesByRawStrength) {
    SignalStrengthTable t;
    t.data()[2] = 5;      // entry 0: 5 %
    t.data()[3] = 95;     //          -95 dBm
    t.data()[512] = 100;  // entry 255
    t.data()[513] = 40;
    EXPECT_EQ(t.entry(0), (SignalEntry{5, 95}));
    EXPECT_EQ(t.entry(255), (SignalEntry{100, 40}));
    // A raw strength beyond the table has no entry.
    EXPECT_EQ(t.entry(256), std::nullopt);
    EXPECT_EQ(t.entry(0xFFFF), std::nullopt);
    // Entry 7 starts at 2 + 2 * 7 = 16.
    t.setEntry(7, SignalEntry{60, 70});
    EXPECT_EQ(t.data()[16], 60);
    EXPECT_EQ(t.data()[17], 70);
    // 256 would start at byte 514, past the table, so setEntry throws; entry() returns nullopt for
    // the same index instead.
    EXPECT_THROW(t.setEntry(256, {}), std::out_of_range);
}

// normaliseLengths sets each of the three length words to its record's storage size (156, 104 and
// 26) whatever it held before, including 0x1234, 0 and 0xFFFF.
TEST(RecordRules, NormalisingSetsTheThreeLengthWords) {
    ConfigSet set;
    set.config.setLength(0x1234);
    set.ssids.setLength(0);
    set.aps.setLength(0xFFFF);
    set.config.setChannel(11);
    set.ssids.setSsid(0, "home");
    set.aps.setAccessPoint(3, {1, 2, 3, 4, 5, 6});
    // The copy is taken before normalising and given the same three lengths, so equality proves
    // that no byte other than the length words changed.
    ConfigSet expected = set;
    normaliseLengths(set);
    EXPECT_EQ(std::vector<std::uint8_t>(set.config.data(), set.config.data() + 2),
              (std::vector<std::uint8_t>{156, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(set.ssids.data(), set.ssids.data() + 2),
              (std::vector<std::uint8_t>{104, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(set.aps.data(), set.aps.data() + 2),
              (std::vector<std::uint8_t>{26, 0}));
    // Nothing else moves.
    expected.config.setLength(156);
    expected.ssids.setLength(104);
    expected.aps.setLength(26);
    EXPECT_EQ(set, expected);
}

TEST(RecordRules, ConfigurationReadRules) {
    CfgX200 cfg;
    // Power save: 3 and 4 read as 1 and 2; others as stored.
    for (const auto& [stored, read] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 5}}) {
        // The stored value is kept as set; only effectivePowerSaveMode maps 3 and 4 to 1 and 2.
        cfg.setPowerSaveMode(stored);
        EXPECT_EQ(cfg.effectivePowerSaveMode(), read) << stored;
        EXPECT_EQ(cfg.powerSaveMode(), stored);
    }
    // Modulation: 0 reads as MOK, in the configuration and the modulation record.
    for (const auto& [stored, read] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {0, modulation::kMok}, {1, modulation::kCck}, {2, modulation::kMok}}) {
        // A stored 0 or 2 reads as MOK and a stored 1 as CCK. ModulationRecord built from the same
        // stored value must give the same effective value.
        cfg.setModulation(stored);
        EXPECT_EQ(cfg.effectiveModulation(), read) << stored;
        EXPECT_EQ(ModulationRecord(stored).effectiveModulation(), read) << stored;
    }
    // Operating mode: only the low byte tells ad hoc.
    for (const auto& [mode, adHoc] : std::vector<std::pair<std::uint16_t, bool>>{
             {0x0000, true}, {0x0100, true}, {0x0001, false}, {0x0101, false}}) {
        // Only the low byte decides ad hoc: 0x0100 (low byte 0) is ad hoc, and 0x0001 and 0x0101
        // are not.
        cfg.setOperatingMode(mode);
        EXPECT_EQ(cfg.isAdHoc(), adHoc) << mode;
    }
}

TEST(RecordRules, TransmitRates) {
    CfgX200 cfg;
    // Bit 7 of an entry is ignored on reading.
    const std::array<std::uint8_t, 2> basic{0x96, 0x84};
    ASSERT_TRUE(cfg.setRates(basic));
    EXPECT_EQ(cfg.rate(0), 22);
    EXPECT_EQ(cfg.rate(1), 4);
    EXPECT_EQ(cfg.rawRates()[0], 0x96);
    // In these cases the two-entry and four-entry lists read as automatic, and the single-entry
    // list from setFixedRate does not.
    EXPECT_TRUE(cfg.isAutomaticRate());

    cfg.setAutomaticRates();
    EXPECT_EQ(cfg.rawRates(), (std::array<std::uint8_t, 8>{2, 4, 11, 22, 0, 0, 0, 0}));
    EXPECT_TRUE(cfg.isAutomaticRate());

    // The fixed rate fills the first entry and zeroes the other seven.
    cfg.setFixedRate(rate::k5M5);
    EXPECT_EQ(cfg.rawRates(), (std::array<std::uint8_t, 8>{11, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(cfg.isAutomaticRate());

    // More than eight entries is refused and changes nothing.
    const std::array<std::uint8_t, 9> tooMany{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine entries exceed the eight-byte field, so setRates returns false and the earlier fixed
    // rate 11 stays.
    EXPECT_FALSE(cfg.setRates(tooMany));
    EXPECT_EQ(cfg.rawRates()[0], 11);
    // The rate list has eight entries, so index 8 throws.
    EXPECT_THROW(cfg.rate(8), std::out_of_range);
}

TEST(RecordRules, PartialWordSettersKeepTheOtherBits) {
    CfgX200 cfg;
    // Starting from 0xF0F0, the two setters together give 0xF1F2: only the low nibble of each byte
    // changes, and each getter returns what its setter was given.
    cfg.setAntennaSelection(0xF0F0);
    cfg.setReceiveAntenna(antenna::kLeftOnly);
    cfg.setTransmitAntenna(antenna::kRightOnly);
    EXPECT_EQ(cfg.antennaSelection(), 0xF1F2);
    EXPECT_EQ(cfg.receiveAntenna(), antenna::kLeftOnly);
    EXPECT_EQ(cfg.transmitAntenna(), antenna::kRightOnly);

    // 0xABCE, 0xABCD and 0xABCC differ only in the low two bits, so setProfile keeps every other
    // bit of the profile word.
    cfg.setProfileFlags(0xABCE);
    cfg.setProfile(profile::kHome);
    EXPECT_EQ(cfg.profileFlags(), 0xABCD);
    EXPECT_TRUE(cfg.runsHomeProfile());
    cfg.setProfile(profile::kEnterprise);
    EXPECT_EQ(cfg.profileFlags(), 0xABCC);
    EXPECT_FALSE(cfg.runsHomeProfile());

    cfg.setAuthFlags(auth::kOpenSystem | auth::kWepEnabled);
    EXPECT_TRUE(cfg.wepEnabled());
    EXPECT_TRUE(cfg.openSystem());
    // setAuthFlags replaces the whole word, so setting shared key alone clears both the WEP bit
    // and the open system bit.
    cfg.setAuthFlags(auth::kSharedKey);
    EXPECT_FALSE(cfg.wepEnabled());
    EXPECT_FALSE(cfg.openSystem());
}

TEST(RecordRules, NodeNameIsNulPaddedNotTerminated) {
    CfgX200 cfg;
    // The field is pre-filled with '#', so the zeros that follow prove setNodeName pads all 16
    // bytes (0x80 to 0x8F).
    std::fill(cfg.data() + 0x80, cfg.data() + 0x90, std::uint8_t{'#'});
    cfg.setNodeName("desk");
    EXPECT_EQ(cfg.nodeName(), "desk");
    EXPECT_EQ(cfg.data()[0x84], 0);
    EXPECT_EQ(cfg.data()[0x8F], 0);
    // Seventeen characters are cut to the 16-byte field with no terminator, and byte 0x90 keeps
    // its fresh zero.
    cfg.setNodeName("A-NAME-OF-17-CHRS");
    EXPECT_EQ(cfg.nodeName(), "A-NAME-OF-17-CHR");
    EXPECT_EQ(cfg.data()[0x90], 0);  // the ARL threshold after it is untouched
}

TEST(RecordRules, SsidAndAccessPointEntries) {
    SsidList ssids;
    ASSERT_TRUE(ssids.setSsid(0, std::string(32, 'a')));
    EXPECT_EQ(ssids.ssid(0), std::string(32, 'a'));
    // Too long: refused, the entry stays.
    EXPECT_FALSE(ssids.setSsid(0, std::string(33, 'b')));
    EXPECT_EQ(ssids.ssid(0), std::string(32, 'a'));
    // A length word beyond the field reads only the field, not the next entry.
    ssids.setSsidLength(0, 40);
    ssids.setSsid(1, "next");
    EXPECT_EQ(ssids.ssid(0), std::string(32, 'a'));
    // Setting a shorter SSID clears the old bytes.
    ASSERT_TRUE(ssids.setSsid(0, "ab"));
    // Byte 2 of the entry held 'a' before; a shorter SSID zeroes the rest of the field.
    EXPECT_EQ(ssids.ssidBytes(0)[2], 0);
    // Entry 2 was never set, so its zero length reads as an empty string.
    EXPECT_EQ(ssids.ssid(2), "");
    // The list has three entries (indices 0 to 2) and the access point list has four; index 3 and
    // index 4 respectively throw.
    EXPECT_THROW(ssids.ssid(3), std::out_of_range);
    EXPECT_THROW(ssids.setSsid(3, "x"), std::out_of_range);

    ApList aps;
    EXPECT_EQ(aps.accessPoint(3), MacAddress{});
    EXPECT_THROW(aps.accessPoint(4), std::out_of_range);
    EXPECT_THROW(aps.setAccessPoint(4, {}), std::out_of_range);
}

TEST(RecordRules, WepKeyEntries) {
    const std::array<std::uint8_t, 5> key40{0x11, 0x22, 0x33, 0x44, 0x55};
    const auto home = WepKeyRecord::forKey(WepKeyRecord::kHomeKeyIndex, key40);
    ASSERT_TRUE(home.has_value());
    // 25 bytes in all: length 25, key index 4, address {1, 0, 0, 0, 0, 0}, key length 5 at offset
    // 10, then the key from offset 12 with the field zero-filled to offset 24.
    const std::vector<std::uint8_t> expected{25,   0,    4,    0,    1, 0, 0, 0, 0, 0, 5, 0, 0x11,
                                             0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(home->data(), home->data() + home->size()), expected);
    EXPECT_EQ(std::vector<std::uint8_t>(home->key().begin(), home->key().end()),
              std::vector<std::uint8_t>(key40.begin(), key40.end()));

    const std::array<std::uint8_t, 13> key128{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const auto big = WepKeyRecord::forKey(2, key128);
    ASSERT_TRUE(big.has_value());
    // A 13-byte key reads as kKey128Bits, and byte 24 is its last byte, 13.
    EXPECT_EQ(big->keyLength(), WepKeyRecord::kKey128Bits);
    EXPECT_EQ(big->data()[24], 13);

    // Over 13 bytes: refused, and setKey leaves the record as it was.
    const std::array<std::uint8_t, 14> key14{};
    EXPECT_FALSE(WepKeyRecord::forKey(0, key14).has_value());
    WepKeyRecord r = *big;
    // A 14-byte key is refused both by forKey (nullopt) and by setKey, which leaves the whole
    // record equal to the copy.
    EXPECT_FALSE(r.setKey(key14));
    EXPECT_EQ(r, *big);

    // A stored key length beyond the field reads only the field.
    r.setKeyLength(0xFF);
    EXPECT_EQ(r.key().size(), 13u);

    // The transmit-key selector: index 0xFFFF, key number in the address word.
    const WepKeyRecord sel = WepKeyRecord::transmitKeySelector(3);
    EXPECT_TRUE(sel.isTransmitKeySelector());
    EXPECT_EQ(sel.transmitKeyIndex(), 3);
    EXPECT_EQ(sel.macAddress(), (MacAddress{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sel.keyLength(), 0);

    // The cleared form keeps the given key index, takes kEntryAddress as its address and a zero
    // key length, so it does not read as a transmit-key selector.
    const WepKeyRecord cleared = WepKeyRecord::cleared(1);
    EXPECT_EQ(cleared.keyIndex(), 1);
    EXPECT_EQ(cleared.macAddress(), WepKeyRecord::kEntryAddress);
    EXPECT_EQ(cleared.keyLength(), 0);
    EXPECT_FALSE(cleared.isTransmitKeySelector());
}

TEST(RecordRules, CapabilityWords) {
    CapsRecord caps;
    caps.setHardwareCaps(hwcaps::kCck | hwcaps::kNewerRadio);
    caps.setSoftwareCaps(swcaps::kActiveSurvey | swcaps::kKeys128);
    EXPECT_TRUE(caps.hasHardware(hwcaps::kCck));
    EXPECT_FALSE(caps.hasHardware(hwcaps::kWepAllRates));
    EXPECT_TRUE(caps.hasSoftware(swcaps::kKeys128));
    EXPECT_FALSE(caps.hasSoftware(swcaps::kFourKeys));

    // Power levels end at the first zero; all eight when none is zero.
    const std::array<std::uint16_t, 5> levels{1, 5, 20, 0, 50};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        caps.setPowerLevel(i, levels[i]);
    }
    EXPECT_EQ(caps.powerLevels(), (std::vector<std::uint16_t>{1, 5, 20}));
    EXPECT_EQ(caps.highestPowerLevel(), 20);
    for (std::size_t i = 0; i < 8; ++i) {
        caps.setPowerLevel(i, static_cast<std::uint16_t>(10 * (i + 1)));
    }
    EXPECT_EQ(caps.powerLevels().size(), 8u);
    EXPECT_EQ(caps.highestPowerLevel(), 80);
    // With the first level zero the list is empty and highestPowerLevel returns 0.
    caps.setPowerLevel(0, 0);
    EXPECT_TRUE(caps.powerLevels().empty());
    EXPECT_EQ(caps.highestPowerLevel(), 0);
    // There are eight level slots, so index 8 throws.
    EXPECT_THROW(caps.powerLevel(8), std::out_of_range);
}

TEST(RecordRules, VersionCallIdAndChannelSetTexts) {
    for (const auto& [word, text] : std::vector<std::pair<std::uint16_t, std::string>>{
             {0x0114, "V1.14"}, {0x0203, "V2.03"}, {0xF100, "V1.00"}}) {
        EXPECT_EQ(bootBlockVersionText(word), text);
        CapsRecord caps;
        caps.setBootBlockVersion(word);
        EXPECT_EQ(caps.bootBlockVersionText(), text);
    }

    CapsRecord caps;
    // A fresh record's call ID is all zero and reads as absent; one non-zero byte, as in {0, 0, 0,
    // 0, 0, 0x01}, is enough to make it present.
    EXPECT_FALSE(caps.hasCallId());
    caps.setCallId({0x12, 0x34, 0x56, 0x78, 0x90, 0x0A});
    EXPECT_TRUE(caps.hasCallId());
    // Each nibble as a decimal number: 0x0A gives "0" then "10".
    EXPECT_EQ(caps.callIdText(),
              "1234567890"
              "010");
    caps.setCallId({0, 0, 0, 0, 0, 0x01});
    EXPECT_TRUE(caps.hasCallId());

    // Set 8 has no name of its own, unlike 9 and 0xFFFF. Every value outside the listed ones reads
    // "Unknown".
    for (const auto& [set, name] :
         std::vector<std::pair<std::uint16_t, std::string>>{{0, "North America"},
                                                            {1, "ETSI"},
                                                            {2, "Japan"},
                                                            {3, "Spain"},
                                                            {4, "France"},
                                                            {5, "Belgium"},
                                                            {6, "Israel"},
                                                            {7, "Canada"},
                                                            {8, "Unknown"},
                                                            {9, "Japan Wideband"},
                                                            {0xFFFF, "Test"},
                                                            {10, "Unknown"},
                                                            {0x1234, "Unknown"}}) {
        EXPECT_EQ(channelSetName(set), name) << set;
    }
}

// ridCaption maps a record number to its caption, and any number without a caption of its own,
// including 0x0000 and 0xFFFF, gives "Unknown RID".
TEST(RecordRules, RecordCaptions) {
    for (const auto& [record, caption] : std::vector<std::pair<std::uint16_t, std::string>>{
             {0xFF00, "Capabilities"},
             {0xFF03, "Radio RSSI Calibration"},
             {0xFF10, "User Input Config"},
             {0xFF15, "First WEP Key"},
             {0xFF17, "WL2250 Modulation"},
             {0xFF21, "Factory Default Config"},
             {0xFF52, "Carrier Detects per Frequency"},
             {0xFF62, "16 bit Stats - Delta and Clear"},
             {0xFF6A, "32 bit Stats - Delta and Clear"},
             {0xFFD0, "Stats by Bit Rate"},
             // No caption of their own.
             {0xFF04, "Unknown RID"},
             {0xFF70, "Unknown RID"},
             {0xFF71, "Unknown RID"},
             {0x0000, "Unknown RID"},
             {0xFFFF, "Unknown RID"}}) {
        EXPECT_EQ(ridCaption(record), caption) << std::hex << record;
    }
}

}  // namespace
}  // namespace corvex
