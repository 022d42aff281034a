// Every named field of every record against its documented place in the byte
// image: writing by name must change exactly the field's bytes, little-endian,
// and bytes placed at the field's offset must read back by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/records.h"

namespace corvex {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// One row of the table that checkFields walks. It holds a field's place in the record and two
// adapters, so every kind of field (byte, word, array, text) is written and read as a plain byte
// vector and compared the same way.
template <typename R>
struct FieldCase {
    // Passed to SCOPED_TRACE, so a failure names the field; the macros fill it with the getter's
    // name through #get.
    std::string name;
    std::size_t offset;
    // Also the length of the pattern handed to write and the length read must return; a getter
    // that returns more or fewer bytes fails the comparison.
    std::size_t width;
    std::function<void(R&, const ByteVec&)> write;  // write the value spelt by the bytes
    std::function<ByteVec(const R&)> read;          // the value read, as its bytes
};

// Values spelt as bytes through the contract's loads and stores, which
// byte_order_tests checks against hand-written images.
ByteVec bytes16(std::uint16_t v) {
    // The two bytes are filled low byte first by storeLe16, so 0x1234 becomes {0x34, 0x12}, which
    // is the order checkFields expects to find in the record image.
    ByteVec b(2);
    storeLe16(b.data(), v);
    return b;
}
// Same as bytes16 for a 32-bit value: 0x89ABCDEF becomes {0xEF, 0xCD, 0xAB, 0x89}.
ByteVec bytes32(std::uint32_t v) {
    ByteVec b(4);
    storeLe32(b.data(), v);
    return b;
}
// Copies the first N bytes of b into a fixed array for setters that take std::array; b must hold
// at least N bytes, which the pattern of the field's own width does.
template <std::size_t N>
std::array<std::uint8_t, N> arr(const ByteVec& b) {
    std::array<std::uint8_t, N> a{};
    std::copy_n(b.begin(), N, a.begin());
    return a;
}
// Turns any container with begin and end, such as an address array or a returned string, into a
// ByteVec so it can be compared with the pattern.
template <typename C>
ByteVec vec(const C& c) {
    return ByteVec(c.begin(), c.end());
}

// #get turns the getter's name into the case's name. The write lambda passes the single pattern
// byte, and the read lambda wraps the getter's byte in a one-element vector.
#define U8_CASE(R, get, setter, off)                                                              \
    FieldCase<R> {                                                                                \
#get, off, 1,                                                                             \
            [](R & r,                                                                             \
               const ByteVec& b) { r.setter(b[0]); }, [](const R& r) { return ByteVec{r.get()}; } \
    }
// The write lambda loads the two pattern bytes little-endian before calling the setter, so a
// correct setter stores them back in the same order. The read lambda spells the getter's value
// back through bytes16, so a byte swap on either side shows as a mismatch.
#define U16_CASE(R, get, setter, off)                                                             \
    FieldCase<R> {                                                                                \
#get, off, 2,                                                                             \
            [](R & r,                                                                             \
               const ByteVec&                                                                     \
                   b) { r.setter(loadLe16(b.data())); },                                          \
                                                      [](const R& r) { return bytes16(r.get()); } \
    }
// Like U16_CASE with four bytes, through loadLe32 and bytes32.
#define U32_CASE(R, get, setter, off)                                                             \
    FieldCase<R> {                                                                                \
#get, off, 4,                                                                             \
            [](R & r,                                                                             \
               const ByteVec&                                                                     \
                   b) { r.setter(loadLe32(b.data())); },                                          \
                                                      [](const R& r) { return bytes32(r.get()); } \
    }
// n is both the field width and the array size given to arr, so the setter receives exactly the
// field's bytes.
#define ARRAY_CASE(R, get, setter, off, n)                                                         \
    FieldCase<R> {                                                                                 \
#get, off, n,                                                                              \
            [](R & r,                                                                              \
               const ByteVec& b) { r.setter(arr<n>(b)); }, [](const R& r) { return vec(r.get()); } \
    }
// The setter gets a string of all n pattern bytes, so the text fills the field with no zero byte.
// The read compares the getter's string as bytes, so a getter that stopped early or ran past the
// field would return a different length.
#define TEXT_CASE(R, get, setter, off, n)                                                             \
    FieldCase<R> {                                                                                    \
#get, off, n,                                                                                 \
            [](R & r,                                                                                 \
               const ByteVec&                                                                         \
                   b) { r.setter(std::string(b.begin(), b.end())); },                                 \
                                                                   [](const R&                        \
                                                                          r) { return vec(            \
                                                                                   r.get()); } \
    }

// A distinct, printable, non-zero pattern for a field of `width` bytes.
ByteVec pattern(std::size_t width) {
    // 'A' + i gives 'A', 'B', 'C' and so on, so neighbouring bytes differ and a swapped or shifted
    // byte shows. The widest field here is 32 bytes, which ends at 'A' + 31 = '`'.
    ByteVec b(width);
    for (std::size_t i = 0; i < width; ++i) {
        b[i] = static_cast<std::uint8_t>('A' + i);
    }
    return b;
}

// Fill for every byte outside the field. It differs from every pattern byte, so a stray write or a
// missed write shows. As a 16-bit length word it reads 0xEEEE.
constexpr std::uint8_t kBackground = 0xEE;

// Runs two checks for each case on fresh records. First it writes by name into a record filled
// with the background and compares every byte. Then it places the pattern at the offset and reads
// by name. The first check catches a setter that writes outside its field. The second catches a
// getter that reads from the wrong place.
template <typename R>
void checkFields(const std::vector<FieldCase<R>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec value = pattern(c.width);

        // Write by name: exactly the field's bytes change.
        R r;
        // The whole record is filled, length word included, so the record's zero defaults cannot
        // hide a setter that writes nothing or writes zeros.
        std::fill(r.data(), r.data() + r.size(), kBackground);
        c.write(r, value);
        for (std::size_t i = 0; i < r.size(); ++i) {
            // Bytes in [offset, offset + width) must hold the pattern in order, and every other
            // byte must still be the background.
            const bool inField = i >= c.offset && i < c.offset + c.width;
            const std::uint8_t want = inField ? value[i - c.offset] : kBackground;
            // ASSERT_EQ returns from checkFields at the first wrong byte, so the remaining cases
            // of the same table are not run after a failure.
            ASSERT_EQ(r.data()[i], want) << "byte " << i;
        }

        // Bytes at the offset read back by name.
        R s;
        // The background again, so only the field's own bytes carry the pattern. The length word
        // here is also 0xEEEE, which decides length-dependent getters such as StatusRecord's
        // apIpAddress and CapsRecord's hardwareLevel.
        std::fill(s.data(), s.data() + s.size(), kBackground);
        std::copy(value.begin(), value.end(), s.data() + c.offset);
        EXPECT_EQ(c.read(s), value);
    }
}

// Offsets are in the CfgX200 image. The rates case covers 0x10 up to 0x17, between the MAC address
// (0x0A + 6 = 0x10) and the short retry limit at 0x18. setRates is given all eight pattern bytes
// 'A' to 'H', whose bit 7 is clear, and rawRates returns the stored bytes unmasked.
TEST(RecordLayout, ConfigurationFields) {
    using R = CfgX200;
    checkFields<R>({
        U16_CASE(R, length, setLength, 0x00),
        U16_CASE(R, operatingMode, setOperatingMode, 0x02),
        U16_CASE(R, receiveMode, setReceiveMode, 0x04),
        U16_CASE(R, fragmentationThreshold, setFragmentationThreshold, 0x06),
        U16_CASE(R, rtsThreshold, setRtsThreshold, 0x08),
        ARRAY_CASE(R, macAddress, setMacAddress, 0x0A, 6),
        U16_CASE(R, shortRetryLimit, setShortRetryLimit, 0x18),
        U16_CASE(R, longRetryLimit, setLongRetryLimit, 0x1A),
        U16_CASE(R, txMsduLifetime, setTxMsduLifetime, 0x1C),
        U16_CASE(R, rxMsduLifetime, setRxMsduLifetime, 0x1E),
        U16_CASE(R, stationary, setStationary, 0x20),
        U16_CASE(R, scanMode, setScanMode, 0x30),
        U16_CASE(R, probeDelay, setProbeDelay, 0x32),
        U16_CASE(R, probeEnergyTimeout, setProbeEnergyTimeout, 0x34),
        U16_CASE(R, probeResponseTimeout, setProbeResponseTimeout, 0x36),
        U16_CASE(R, beaconListenTimeout, setBeaconListenTimeout, 0x38),
        U16_CASE(R, joinNetTimeout, setJoinNetTimeout, 0x3A),
        U16_CASE(R, authTimeout, setAuthTimeout, 0x3C),
        U16_CASE(R, authFlags, setAuthFlags, 0x3E),
        U16_CASE(R, associationTimeout, setAssociationTimeout, 0x40),
        U16_CASE(R, specifiedApTimeout, setSpecifiedApTimeout, 0x42),
        U16_CASE(R, offlineScanInterval, setOfflineScanInterval, 0x44),
        U16_CASE(R, offlineScanDuration, setOfflineScanDuration, 0x46),
        U16_CASE(R, linkLossDelay, setLinkLossDelay, 0x48),
        U16_CASE(R, maxBeaconLostTime, setMaxBeaconLostTime, 0x4A),
        U16_CASE(R, refreshInterval, setRefreshInterval, 0x4C),
        U16_CASE(R, powerSaveMode, setPowerSaveMode, 0x50),
        U16_CASE(R, sleepForDtims, setSleepForDtims, 0x52),
        U16_CASE(R, listenInterval, setListenInterval, 0x54),
        U16_CASE(R, fastListenInterval, setFastListenInterval, 0x56),
        U16_CASE(R, listenDecay, setListenDecay, 0x58),
        U16_CASE(R, fastListenDelay, setFastListenDelay, 0x5A),
        U16_CASE(R, beaconPeriod, setBeaconPeriod, 0x60),
        U16_CASE(R, atimDuration, setAtimDuration, 0x62),
        U16_CASE(R, hopDwellPeriod, setHopDwellPeriod, 0x64),
        U16_CASE(R, channel, setChannel, 0x66),
        U16_CASE(R, dtimPeriod, setDtimPeriod, 0x6A),
        U16_CASE(R, antennaSelection, setAntennaSelection, 0x72),
        U16_CASE(R, transmitPower, setTransmitPower, 0x74),
        U16_CASE(R, rssiThreshold, setRssiThreshold, 0x76),
        U16_CASE(R, modulation, setModulation, 0x78),
        U16_CASE(R, radioHeaders, setRadioHeaders, 0x7A),
        U16_CASE(R, profileFlags, setProfileFlags, 0x7C),
        TEXT_CASE(R, nodeName, setNodeName, 0x80, 16),
        U16_CASE(R, arlThreshold, setArlThreshold, 0x90),
        U16_CASE(R, arlDecay, setArlDecay, 0x92),
        U16_CASE(R, arlDelay, setArlDelay, 0x94),
        U16_CASE(R, magicPacketMode, setMagicPacketMode, 0x98),
        FieldCase<R>{"rates", 0x10, 8, [](R& r, const ByteVec& b) { ASSERT_TRUE(r.setRates(b)); },
                     [](const R& r) { return vec(r.rawRates()); }},
    });
}

// SSID entries are 34 bytes apart: a length word followed by 32 text bytes. So 0x02, 0x24 = 0x02 +
// 34 and 0x46 = 0x24 + 34, and the list ends at 0x46 + 34 = 0x68 = 104, its storage size.
TEST(RecordLayout, SsidAndAccessPointListFields) {
    checkFields<SsidList>({
        U16_CASE(SsidList, length, setLength, 0x00),
        FieldCase<SsidList>{
            "ssid1 length", 0x02, 2,
            [](SsidList& r, const ByteVec& b) { r.setSsidLength(0, loadLe16(b.data())); },
            [](const SsidList& r) { return bytes16(r.ssidLength(0)); }},
        FieldCase<SsidList>{
            "ssid2 length", 0x24, 2,
            [](SsidList& r, const ByteVec& b) { r.setSsidLength(1, loadLe16(b.data())); },
            [](const SsidList& r) { return bytes16(r.ssidLength(1)); }},
        FieldCase<SsidList>{
            "ssid3 length", 0x46, 2,
            [](SsidList& r, const ByteVec& b) { r.setSsidLength(2, loadLe16(b.data())); },
            [](const SsidList& r) { return bytes16(r.ssidLength(2)); }},
    });
    using A = ApList;
    // Access point entries are six-byte addresses packed from 0x02: 0x02, 0x08, 0x0E and 0x14. The
    // last ends at 0x1A = 26, the list's size.
    checkFields<A>({
        U16_CASE(A, length, setLength, 0x00),
        FieldCase<A>{"ap1", 0x02, 6, [](A& r, const ByteVec& b) { r.setAccessPoint(0, arr<6>(b)); },
                     [](const A& r) { return vec(r.accessPoint(0)); }},
        FieldCase<A>{"ap2", 0x08, 6, [](A& r, const ByteVec& b) { r.setAccessPoint(1, arr<6>(b)); },
                     [](const A& r) { return vec(r.accessPoint(1)); }},
        FieldCase<A>{"ap3", 0x0E, 6, [](A& r, const ByteVec& b) { r.setAccessPoint(2, arr<6>(b)); },
                     [](const A& r) { return vec(r.accessPoint(2)); }},
        FieldCase<A>{"ap4", 0x14, 6, [](A& r, const ByteVec& b) { r.setAccessPoint(3, arr<6>(b)); },
                     [](const A& r) { return vec(r.accessPoint(3)); }},
    });
}

TEST(RecordLayout, SsidEntryTextSitsAfterItsLength) {
    // Setting an entry writes its length and its bytes, zero-filled after them.
    struct Case {
        std::size_t index;
        std::size_t lengthAt;
    };
    // lengthAt is each entry's length word; its text starts two bytes after it.
    for (const Case c : {Case{0, 0x02}, Case{1, 0x24}, Case{2, 0x46}}) {
        SCOPED_TRACE(c.index);
        SsidList r;
        std::fill(r.data(), r.data() + r.size(), kBackground);
        // setSsid returns true when the text fits the 32-byte field.
        ASSERT_TRUE(r.setSsid(c.index, "corvex"));
        // The length word holds 6 for "corvex", low byte first, so the high byte is 0.
        EXPECT_EQ(r.data()[c.lengthAt], 6);
        EXPECT_EQ(r.data()[c.lengthAt + 1], 0);
        EXPECT_EQ(std::string(r.data() + c.lengthAt + 2, r.data() + c.lengthAt + 8), "corvex");
        // Bytes lengthAt + 8 up to lengthAt + 34 are the 26 text bytes after "corvex". setSsid
        // zeroes them even though the record started as background.
        for (std::size_t i = c.lengthAt + 8; i < c.lengthAt + 34; ++i) {
            EXPECT_EQ(r.data()[i], 0) << "byte " << i;
        }
        // The byte just before the length word belongs to something else and must keep the
        // background. For entry 0 that byte is the high byte of the list's own length word.
        EXPECT_EQ(r.data()[c.lengthAt - 1], kBackground);
        // For the last entry, lengthAt + 34 = 0x46 + 34 = 104, the record's size, so there is no
        // following byte to check.
        if (c.lengthAt + 34 < r.size()) {
            EXPECT_EQ(r.data()[c.lengthAt + 34], kBackground);
        }
        EXPECT_EQ(r.ssid(c.index), "corvex");
    }
}

// The rawSignalStrength and ssidLength words sit just before the 32-byte SSID text at 0x10, which
// ends where apName starts at 0x30.
TEST(RecordLayout, StatusFields) {
    using R = StatusRecord;
    checkFields<R>({
        U16_CASE(R, length, setLength, 0x00),
        U16_CASE(R, modeFlags, setModeFlags, 0x08),
        U16_CASE(R, rawSignalStrength, setRawSignalStrength, 0x0C),
        U16_CASE(R, ssidLength, setSsidLength, 0x0E),
        TEXT_CASE(R, apName, setApName, 0x30, 16),
        ARRAY_CASE(R, apMacAddress, setApMacAddress, 0x40, 6),
        U16_CASE(R, beaconPeriod, setBeaconPeriod, 0x58),
        U16_CASE(R, dtimPeriod, setDtimPeriod, 0x5A),
        U16_CASE(R, channel, setChannel, 0x60),
        U16_CASE(R, signalQuality, setSignalQuality, 0x6C),
        U16_CASE(R, transmitRate, setTransmitRate, 0x6E),
        U16_CASE(R, signalStrengthPercent, setSignalStrengthPercent, 0x72),
        U8_CASE(R, noisePercent, setNoisePercent, 0x7A),
        U8_CASE(R, noiseDbm, setNoiseDbm, 0x7B),
        // The background length word (0xEEEE) is above 128, so the extended
        // fields are present.
        FieldCase<R>{"apIpAddress", 0x76, 4,
                     [](R& r, const ByteVec& b) { r.setApIpAddress(arr<4>(b)); },
                     [](const R& r) { return vec(r.apIpAddress().value()); }},
    });
    // The current SSID: 32 bytes at 0x10 after its length.
    StatusRecord s;
    // setSsid writes the length word at 0x0E and the text from 0x10.
    ASSERT_TRUE(s.setSsid("cell"));
    EXPECT_EQ(s.data()[0x0E], 4);
    EXPECT_EQ(std::string(s.data() + 0x10, s.data() + 0x14), "cell");
    EXPECT_EQ(s.ssid(), "cell");
}

TEST(RecordLayout, CapabilitiesFields) {
    using R = CapsRecord;
    // The cases are built as a vector so the power levels can be appended in a loop. The
    // background length 0xEEEE is above 128, so hardwareLevel() has a value, which .value()
    // requires here.
    std::vector<FieldCase<R>> cases{
        U16_CASE(R, length, setLength, 0x00),
        U16_CASE(R, modelCode, setModelCode, 0x06),
        ARRAY_CASE(R, factoryMacAddress, setFactoryMacAddress, 0x46, 6),
        U16_CASE(R, channelSet, setChannelSet, 0x4E),
        ARRAY_CASE(R, callId, setCallId, 0x50, 6),
        U16_CASE(R, hardwareCaps, setHardwareCaps, 0x72),
        U16_CASE(R, softwareCaps, setSoftwareCaps, 0x7C),
        U16_CASE(R, bootBlockVersion, setBootBlockVersion, 0x7E),
        FieldCase<R>{"hardwareLevel", 0x80, 2,
                     [](R& r, const ByteVec& b) { r.setHardwareLevel(loadLe16(b.data())); },
                     [](const R& r) { return bytes16(r.hardwareLevel().value()); }},
        TEXT_CASE(R, manufacturerName, setManufacturerName, 0x08, 32),
        TEXT_CASE(R, firmwareVersion, setFirmwareVersion, 0x38, 8),
    };
    // Power levels are consecutive 16-bit words from 0x60, so level i sits at 0x60 + 2 * i; for
    // example, level 3 is at 0x66.
    for (std::size_t i = 0; i < CapsRecord::kPowerLevelCount; ++i) {
        // Each lambda captures i by value, so every case keeps its own index after the loop moves
        // on.
        cases.push_back(
            FieldCase<R>{"powerLevel " + std::to_string(i), 0x60 + 2 * i, 2,
                         [i](R& r, const ByteVec& b) { r.setPowerLevel(i, loadLe16(b.data())); },
                         [i](const R& r) { return bytes16(r.powerLevel(i)); }});
    }
    checkFields<R>(cases);
}

TEST(RecordLayout, StatisticsCounters) {
    // counter is the named identifier passed to setValue; offset is where its low byte must land.
    struct Case {
        const char* name;
        Statistics32::U32 counter;
        std::size_t offset;
    };
    using S = Statistics32;
    // Each counter is a 32-bit word after a 4-byte head, so its index is (offset - 4) / 4. For
    // example, "elapsed us" at 0x178 is index (376 - 4) / 4 = 93. The offsets skip ranges that no
    // name covers.
    const std::vector<Case> named{
        {"rx overrun", S::kRxOverrunErrors, 0x04},
        {"plcp crc", S::kRxPlcpCrcErrors, 0x08},
        {"plcp format", S::kRxPlcpFormatErrors, 0x0C},
        {"plcp length", S::kRxPlcpLengthErrors, 0x10},
        {"mac crc", S::kRxMacCrcErrors, 0x14},
        {"rx ok", S::kRxPacketsOk, 0x18},
        {"wep errors", S::kRxWepErrors, 0x1C},
        {"wep ok", S::kRxWepOk, 0x20},
        {"retry long", S::kTxRetriesLong, 0x24},
        {"retry short", S::kTxRetriesShort, 0x28},
        {"max retries", S::kTxMaxRetries, 0x2C},
        {"no ack", S::kTxNoAck, 0x30},
        {"no cts", S::kTxNoCts, 0x34},
        {"ack rx", S::kRxAck, 0x38},
        {"cts rx", S::kRxCts, 0x3C},
        {"ack tx", S::kTxAck, 0x40},
        {"rts tx", S::kTxRts, 0x44},
        {"cts tx", S::kTxCts, 0x48},
        {"beacons tx", S::kTxBeacons, 0x5C},
        {"beacons rx", S::kRxBeacons, 0x60},
        {"single coll", S::kTxSingleCollisions, 0x64},
        {"multi coll", S::kTxMultipleCollisions, 0x68},
        {"no deferral", S::kTxNoDeferral, 0x6C},
        {"deferred protocol", S::kTxDeferredProtocol, 0x70},
        {"deferred energy", S::kTxDeferredEnergyDetect, 0x74},
        {"duplicates", S::kRxDuplicates, 0x78},
        {"partials", S::kRxPartials, 0x7C},
        {"tx aged", S::kTxAged, 0x80},
        {"rx aged", S::kRxAged, 0x84},
        {"missed beacons", S::kMissedBeacons, 0x8C},
        {"tx multicast", S::kTxMulticast, 0xA0},
        {"tx broadcast", S::kTxBroadcast, 0xA4},
        {"tx unicast", S::kTxUnicast, 0xA8},
        {"tx failed", S::kTxFailed, 0xAC},
        {"rx multicast", S::kRxMulticast, 0xB0},
        {"rx broadcast", S::kRxBroadcast, 0xB4},
        {"rx unicast", S::kRxUnicast, 0xB8},
        {"rx discards", S::kRxDiscards, 0xBC},
        {"ssid mismatch", S::kSsidMismatches, 0xE4},
        {"ap mismatch", S::kApMismatches, 0xE8},
        {"rate mismatch", S::kRateMismatches, 0xEC},
        {"auth rejects", S::kAuthRejects, 0xF0},
        {"auth timeouts", S::kAuthTimeouts, 0xF4},
        {"assoc rejects", S::kAssocRejects, 0xF8},
        {"assoc timeouts", S::kAssocTimeouts, 0xFC},
        {"tx bytes", S::kTxBytes, 0x170},
        {"rx bytes", S::kRxBytes, 0x174},
        {"elapsed us", S::kElapsedMicros, 0x178},
        {"up time", S::kUpTimeSeconds, 0x17C},
    };
    for (const Case& c : named) {
        SCOPED_TRACE(c.name);
        Statistics32 s;
        // 0x89ABCDEF has four distinct bytes, so finding 0xEF at the offset and 0x89 three bytes
        // later proves the word is stored low byte first at the named place.
        s.setValue(c.counter, 0x89ABCDEF);
        EXPECT_EQ(s.data()[c.offset], 0xEF);
        EXPECT_EQ(s.data()[c.offset + 3], 0x89);
        // The same counter by index.
        EXPECT_EQ(s.counter((c.offset - 4) / 4), 0x89ABCDEFu);
    }

    // Raw counters by index: the first at 4, the last at 528; above 2^31 stays unsigned.
    Statistics32 s;
    // Byte 4 is the low byte of counter 0. Byte 531 is the high byte of counter 131, whose word
    // spans 4 + 131 * 4 = 528 through 531.
    s.data()[4] = 0x01;
    s.data()[531] = 0xF0;
    EXPECT_EQ(s.counter(0), 1u);
    EXPECT_EQ(s.counter(131), 0xF0000000u);
    // setCounter writes the word little-endian, so 7 lands in byte 528, the low byte of counter
    // 131.
    s.setCounter(131, 7);
    EXPECT_EQ(s.data()[528], 7);
    // Index 132 would start at byte 532, which is the record's whole size (see expectFresh), so
    // both the getter and the setter throw.
    EXPECT_THROW(s.counter(132), std::out_of_range);
    EXPECT_THROW(s.setCounter(132, 0), std::out_of_range);
}

// transmitKeyIndex and macAddress both start at 0x04. The selector form keeps its key number in
// the first bytes of the address word, as WepKeyEntries shows with {3, 0, 0, 0, 0, 0}.
TEST(RecordLayout, KeyModulationAndEchoFields) {
    using W = WepKeyRecord;
    checkFields<W>({
        U16_CASE(W, length, setLength, 0x00),
        U16_CASE(W, keyIndex, setKeyIndex, 0x02),
        ARRAY_CASE(W, macAddress, setMacAddress, 0x04, 6),
        U16_CASE(W, transmitKeyIndex, setTransmitKeyIndex, 0x04),
        U16_CASE(W, keyLength, setKeyLength, 0x0A),
    });
    using M = ModulationRecord;
    checkFields<M>({
        U16_CASE(M, length, setLength, 0x00),
        U16_CASE(M, modulation, setModulation, 0x02),
    });
    using Q = EchoTestRequest;
    // These offsets are decimal. destination takes bytes 6 to 11, and transmitType follows at 12.
    checkFields<Q>({
        U16_CASE(Q, length, setLength, 0),
        U16_CASE(Q, control, setControl, 2),
        U16_CASE(Q, parameterLength, setParameterLength, 4),
        ARRAY_CASE(Q, destination, setDestination, 6, 6),
        U16_CASE(Q, transmitType, setTransmitType, 12),
        U16_CASE(Q, dataRate, setDataRate, 14),
        U16_CASE(Q, packetSize, setPacketSize, 16),
        U16_CASE(Q, count, setCount, 18),
        U16_CASE(Q, retries, setRetries, 20),
        U16_CASE(Q, delay, setDelay, 22),
    });
    using E = EchoTestResult;
    // The 32-bit words at 14, 22 and 30 follow 16-bit fields with no padding; for example, 14 + 4
    // = 18, where minQuality starts.
    checkFields<E>({
        U16_CASE(E, length, setLength, 0),
        U16_CASE(E, testStatus, setTestStatus, 2),
        U16_CASE(E, packetsSent, setPacketsSent, 6),
        U16_CASE(E, lostToTarget, setLostToTarget, 8),
        U16_CASE(E, lostToSource, setLostToSource, 10),
        U16_CASE(E, totalRetries, setTotalRetries, 12),
        U32_CASE(E, totalTimeMicros, setTotalTimeMicros, 14),
        U16_CASE(E, minQuality, setMinQuality, 18),
        U16_CASE(E, maxQuality, setMaxQuality, 20),
        U32_CASE(E, totalQuality, setTotalQuality, 22),
        U16_CASE(E, minStrength, setMinStrength, 26),
        U16_CASE(E, maxStrength, setMaxStrength, 28),
        U32_CASE(E, totalStrength, setTotalStrength, 30),
    });
}

// A default-constructed R must have `storage` bytes, its first word equal to `length`
// little-endian, and every byte after that word equal to zero.
template <typename R>
void expectFresh(std::uint16_t length, std::size_t storage) {
    const R r;
    EXPECT_EQ(r.size(), storage);
    EXPECT_EQ(r.length(), length);
    // The length word is compared as bytes through bytes16, so its byte order is checked too, not
    // just the value.
    EXPECT_EQ(ByteVec(r.data(), r.data() + 2), bytes16(length));
    EXPECT_TRUE(
        std::all_of(r.data() + 2, r.data() + r.size(), [](std::uint8_t b) { return b == 0; }));
}

TEST(RecordLayout, NewRecordsAreZeroWithTheirLengthWord) {
    // Records the programs build themselves start with their own length;
    // records only the adapter fills start empty (length 0).
    expectFresh<CfgX200>(156, 156);
    expectFresh<SsidList>(104, 104);
    expectFresh<ApList>(26, 26);
    expectFresh<WepKeyRecord>(25, 25);
    expectFresh<ModulationRecord>(4, 4);
    expectFresh<EchoTestRequest>(134, 134);
    expectFresh<EchoTestResult>(134, 134);
    // The 180 bytes have room for the full link meter reading. Length 0 here means no reading yet,
    // and by RecordRules it also means the extended status fields are absent.
    expectFresh<StatusRecord>(0, 180);
    expectFresh<CapsRecord>(0, 130);
    expectFresh<Statistics32>(0, 532);
    // 514 = 2 + 256 * 2: the length word followed by 256 two-byte entries. Length 0 is not the 514
    // that hasValidLength requires, so a fresh table is never usable.
    expectFresh<SignalStrengthTable>(0, 514);
}

}  // namespace
}  // namespace corvex
