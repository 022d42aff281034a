// The key table and what survives without power.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "contract/records.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

// Consecutive bytes from first, wrapping past 0xFF through the cast.
std::vector<std::uint8_t> keyBytes(std::size_t length, std::uint8_t first) {
    std::vector<std::uint8_t> key(length);
    for (std::size_t i = 0; i < length; ++i) {
        key[i] = static_cast<std::uint8_t>(first + i);
    }
    return key;
}

// Returns the status of the record write; per the comments below, kNextWepKey writes persistent
// keys and kFirstWepKey temporary ones.
std::optional<std::uint16_t> writeKey(AdapterRig& rig, std::uint16_t rid, std::uint16_t index,
                                      std::size_t length, std::uint8_t first = 0x10) {
    return rig.host.writeRecord(rid,
                                bytesOf(*WepKeyRecord::forKey(index, keyBytes(length, first))));
}

// One read of 0xFF15 and five of 0xFF16, as the encryption manager walks the table.
std::vector<WepKeyRecord> walk(AdapterRig& rig) {
    // Six reads cover two keys, a transmit selector and the wrap back round in the tests below.
    std::vector<WepKeyRecord> entries;
    for (int i = 0; i < 6; ++i) {
        const auto bytes =
            rig.host.readRecord(i == 0 ? rid::kFirstWepKey : rid::kNextWepKey, rid_size::kWepKey);
        entries.push_back(recordFrom<WepKeyRecord>(*bytes));
    }
    return entries;
}

TEST(AdapterKeys, TableReadsFirstEntryThenEachNextEntry) {
    AdapterRig rig;
    rig.bringUp();
    // 0x0021 is the status an accepted write gives; refused ones give 0x0221.
    ASSERT_EQ(writeKey(rig, rid::kFirstWepKey, 0, 5), 0x0021);
    ASSERT_EQ(writeKey(rig, rid::kFirstWepKey, 2, 13), 0x0021);
    ASSERT_EQ(
        rig.host.writeRecord(rid::kFirstWepKey, bytesOf(WepKeyRecord::transmitKeySelector(2))),
        0x0021);

    // Order: key 0, key 2, the transmit key selector, then key 0 again.
    const auto entries = walk(rig);
    EXPECT_EQ(entries[0].keyIndex(), 0);
    EXPECT_EQ(entries[0].keyLength(), 5);
    EXPECT_EQ(entries[1].keyIndex(), 2);
    EXPECT_EQ(entries[1].keyLength(), 13);
    EXPECT_TRUE(entries[2].isTransmitKeySelector());
    EXPECT_EQ(entries[2].transmitKeyIndex(), 2);
    EXPECT_EQ(entries[3].keyIndex(), 0) << "the walk goes round";
    // Each entry reports only index and length; the key bytes read back as zeros and the record
    // length is kSize.
    for (const auto& e : entries) {
        const auto field = e.keyField();
        EXPECT_TRUE(std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; }))
            << "key bytes never leave the adapter";
        EXPECT_EQ(e.length(), WepKeyRecord::kSize);
    }
    // A fresh read of 0xFF15 starts over.
    EXPECT_EQ(recordFrom<WepKeyRecord>(*rig.host.readRecord(rid::kFirstWepKey, rid_size::kWepKey))
                  .keyIndex(),
              0);

    // Without key 1 the first entry is another index, which the programs read as "key 1 not set".
    ASSERT_EQ(rig.host.writeRecord(rid::kFirstWepKey, bytesOf(WepKeyRecord::cleared(0))), 0x0021);
    // Clearing index 0 with a temporary write makes index 2 the first entry.
    EXPECT_EQ(recordFrom<WepKeyRecord>(*rig.host.readRecord(rid::kFirstWepKey, rid_size::kWepKey))
                  .keyIndex(),
              2);
}

TEST(AdapterKeys, KeysGoToTheRadioAndTheSecretArea) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // Written before enable; the enable command hands the radio a station config holding key 1's
    // 13 bytes 0xA0 to 0xAC, an empty key 0 and transmit index 1.
    ASSERT_EQ(writeKey(rig, rid::kNextWepKey, 1, 13, 0xA0), 0x0021);
    ASSERT_TRUE(
        rig.host.writeRecord(rid::kNextWepKey, bytesOf(WepKeyRecord::transmitKeySelector(1))));
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    const StationConfig& sc = rig.radio.configs.back();
    EXPECT_EQ(sc.keys[1].length, 13);
    EXPECT_EQ(sc.keys[1].bytes[12], 0xAC);
    EXPECT_EQ(sc.keys[0].length, 0);
    EXPECT_EQ(sc.txKeyIndex, 1);
    // The key in use sits in the odd bytes of slot 1 at 0x440.
    for (std::uint32_t i = 0; i < 13; ++i) {
        // Byte i of the key is at 0x441 + 2i, so the 13th byte is at 0x459.
        EXPECT_EQ(rig.adapter->peekAux(0x441 + 2 * i), 0xA0 + i);
    }
}

TEST(AdapterKeys, PersistentKeysSurvivePowerCyclesTemporaryOnesDoNot) {
    AdapterRig rig;
    rig.bringUp();
    ASSERT_EQ(writeKey(rig, rid::kNextWepKey, 0, 5, 0x01), 0x0021);    // persistent
    ASSERT_EQ(writeKey(rig, rid::kFirstWepKey, 3, 5, 0x30), 0x0021);   // temporary
    ASSERT_EQ(writeKey(rig, rid::kFirstWepKey, 0, 13, 0x40), 0x0021);  // shadows key 1
    rig.adapter->powerCycle();
    rig.bringUp();
    // After the power cycle the persistent key 0 of length 5 returns in place of the 13-byte
    // temporary one, and temporary index 3 is gone, so the selector follows it.
    auto entries = walk(rig);
    EXPECT_EQ(entries[0].keyIndex(), 0);
    EXPECT_EQ(entries[0].keyLength(), 5) << "the persistent key is back";
    EXPECT_TRUE(entries[1].isTransmitKeySelector()) << "the temporary key 4 is gone";

    // A temporary clear removes a persistent key until the next power cycle.
    ASSERT_EQ(rig.host.writeRecord(rid::kFirstWepKey, bytesOf(WepKeyRecord::cleared(0))), 0x0021);
    // A temporary clear of index 0 leaves the selector first; eject and insert then bring the
    // persistent key back.
    EXPECT_TRUE(recordFrom<WepKeyRecord>(*rig.host.readRecord(rid::kFirstWepKey, rid_size::kWepKey))
                    .isTransmitKeySelector());
    rig.adapter->eject();
    rig.adapter->insert();
    rig.bringUp();
    EXPECT_EQ(recordFrom<WepKeyRecord>(*rig.host.readRecord(rid::kFirstWepKey, rid_size::kWepKey))
                  .keyLength(),
              5);
}

TEST(AdapterKeys, EntriesTheFirmwareCannotHoldAreRefused) {
    struct Case {
        // Each case: a profile, a key index and length, and the write status expected on a fresh
        // rig; older firmware takes index 0 with 5 bytes only, the current one takes index 4 but
        // not 5, and lengths 5 and 13 but not 7.
        AdapterProfile profile;
        std::uint16_t index;
        std::size_t length;
        std::uint16_t status;
    };
    const auto older = AdapterProfile::olderFirmware();
    for (const Case& c : {Case{AdapterProfile::current(), 0, 13, 0x0021},
                          Case{AdapterProfile::current(), 4, 5, 0x0021},          // home key
                          Case{AdapterProfile::current(), 5, 5, 0x0221},          // no such index
                          Case{AdapterProfile::current(), 0, 7, 0x0221},          // no such length
                          Case{older, 0, 5, 0x0021}, Case{older, 0, 13, 0x0221},  // no 128-bit keys
                          Case{older, 2, 5, 0x0221}}) {                           // one key only
        AdapterRig rig(c.profile);
        ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
        // A cleared entry with only its length set is enough to test acceptance; the key bytes
        // stay empty.
        WepKeyRecord r = WepKeyRecord::cleared(c.index);
        r.setKeyLength(static_cast<std::uint16_t>(c.length));
        EXPECT_EQ(rig.host.writeRecord(rid::kFirstWepKey, bytesOf(r)), c.status)
            << "index " << c.index << " length " << c.length;
    }
    AdapterRig rig(older);
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // Selector 0 is refused on older firmware and selector 4 on the current one, though key index
    // 4 itself is accepted.
    EXPECT_EQ(
        rig.host.writeRecord(rid::kFirstWepKey, bytesOf(WepKeyRecord::transmitKeySelector(0))),
        0x0221);
    AdapterRig current;
    ASSERT_EQ(current.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_EQ(
        current.host.writeRecord(rid::kFirstWepKey, bytesOf(WepKeyRecord::transmitKeySelector(4))),
        0x0221);
}

TEST(AdapterKeys, NonVolatileStateOutlivesTheProcessThroughItsFile) {
    // The first rig goes out of scope before the second opens the same file, so the second sees
    // only what kCmdEeSave wrote.
    corvex::testing::TempDir dir("simadapter-", corvex::testing::TempDir::Place::TestRoot);
    const auto path = dir / "adapter0.json";
    {
        AdapterRig rig(AdapterProfile::current(), AdapterResources::pcCard(), path);
        rig.bringUp();
        ASSERT_EQ(writeKey(rig, rid::kNextWepKey, 1, 5, 0x77), 0x0021);
        ASSERT_EQ(writeKey(rig, rid::kFirstWepKey, 2, 5, 0x55), 0x0021);
        auto cfg = recordFrom<CfgX200>(
            *rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration));
        // Channel 11 is saved with EeSave alongside persistent key 1; temporary key index 2 is
        // written too but must not come back.
        cfg.setChannel(11);
        ASSERT_TRUE(rig.host.writeRecord(rid::kConfiguration, bytesOf(cfg)));
        ASSERT_TRUE(rig.host.command(kCmdEeSave));
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    {
        AdapterRig rig(AdapterProfile::current(), AdapterResources::pcCard(), path);
        rig.bringUp();
        EXPECT_EQ(
            recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
                .channel(),
            11);
        const auto entries = walk(rig);
        EXPECT_EQ(entries[0].keyIndex(), 1);
        EXPECT_TRUE(entries[1].isTransmitKeySelector()) << "temporary key 3 did not survive";
        EXPECT_EQ(rig.radio.configs.back().keys[1].bytes[0], 0x77);
    }
    // A damaged file is reported and the adapter starts from the factory state.
    { std::ofstream(path) << "{ \"format\": 1, \"config\": \"12\" }"; }
    // The config is a string where a record is expected, so the file is rejected: the channel is
    // the factory 1 and the first log line names the file.
    AdapterRig rig(AdapterProfile::current(), AdapterResources::pcCard(), path);
    rig.bringUp();
    EXPECT_EQ(
        recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
            .channel(),
        1);
    ASSERT_FALSE(rig.adapter->log().empty());
    EXPECT_NE(rig.adapter->log().front().find("adapter0.json"), std::string::npos);
}

}  // namespace
}  // namespace corvex::sim::testing
