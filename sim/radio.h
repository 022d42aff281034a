// The boundary between a simulated adapter and the radio world around it.
//
// The adapter model (sim/adapter) knows registers, commands, buffers and
// records; the world (sim/world) knows access points, cells, propagation,
// air time and frames. The adapter tells its radio what the MAC was
// configured to do and hands it frames; the radio answers with link changes,
// received frames and transmit outcomes, always through the clock, never
// inline from the adapter's call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvex::sim {

using MacAddress = std::array<std::uint8_t, 6>;

struct WepKey {
    std::uint8_t length = 0;  // 0 = not set, 5 or 13
    std::array<std::uint8_t, 13> bytes{};
};

// What the MAC was configured to do when it was enabled.
struct StationConfig {
    MacAddress address{};                  // address in use (override or factory)
    bool infrastructure = true;            // false = ad hoc
    std::vector<std::string> ssids;        // empty = any
    std::vector<MacAddress> specifiedAps;  // empty = any
    std::uint16_t channel = 0;             // ad hoc channel
    std::vector<std::uint8_t> rates;       // 500 kbit/s units; {2,4,11,22} = automatic
    bool wepEnabled = false;
    bool sharedKeyAuth = false;  // false = open system
    bool allowMixedCells = false;
    std::array<WepKey, 4> keys{};
    WepKey homeKey{};
    std::uint8_t txKeyIndex = 0;
    std::uint16_t beaconPeriodKus = 100;  // ad hoc
    std::uint16_t dtimPeriod = 1;
    std::uint16_t powerSaveMode = 0;
    std::uint16_t listenInterval = 0;
    std::string nodeName;
    bool shortHeaders = false;
    // Channels the adapter's channel set allows: bit n = channel n (1..14);
    // 0 = channels 1..11.
    std::uint16_t channelMask = 0;
    // Transmissions of one data frame before it counts as failed ("Data
    // Retries" of the configuration); 0 = the adapter's default.
    std::uint16_t longRetryLimit = 0;
    // Transmit power in mW; 0 = the highest level allowed.
    std::uint16_t txPowerMw = 0;
};

// The link as the status record reports it.
struct LinkState {
    bool associated = false;  // associated (infrastructure) or joined (ad hoc)
    MacAddress bssid{};
    std::string ssid;
    std::string apName;  // up to 16 bytes
    std::array<std::uint8_t, 4> apIp{};
    std::uint16_t channel = 0;
    std::uint16_t beaconPeriodKus = 0;
    std::uint16_t dtimPeriod = 0;
    std::uint16_t txRate = 0;       // 500 kbit/s units
    std::uint16_t rawStrength = 0;  // index into the signal-strength table, 0..255
    std::uint16_t quality = 0;      // raw signal quality
    std::uint16_t strengthPercent = 0;
    std::uint8_t noisePercent = 0;
    std::uint8_t noiseDbm = 0;  // magnitude
};

// Echo test (active site survey) request and progress, in the adapter's terms.
struct EchoRequest {
    std::uint16_t control = 0;  // 0x8000 = stop
    MacAddress destination{};
    std::uint16_t count = 0;
    std::uint16_t size = 0;
    std::uint16_t rate = 0;
    std::uint16_t delayMs = 0;
    std::vector<std::uint8_t> raw;  // the whole written record image
    std::uint16_t txType = 0;       // 0 unicast, 1 multicast
    std::uint16_t retries = 0;      // 0 none, 1 the default retries
};

// Echo test request record 0xFF70 and results record 0xFF71: 134 bytes each.
inline constexpr std::size_t kEchoRecordBytes = 134;
inline constexpr std::uint16_t kEchoStart = 0x0001;
inline constexpr std::uint16_t kEchoGenericDestination = 0x4000;  // not the maker's access point
inline constexpr std::uint16_t kEchoStop = 0x8000;

// Result status word (0xFF71 offset 2).
enum class EchoStatus : std::uint16_t {
    inactive = 0,
    active = 1,
    echoComplete = 2,
    surveyComplete = 4,
    error = 0x4000,
    aborted = 0x8000,
};

// Byte offsets inside the 0xFF70 request image.
namespace echo_request {
inline constexpr std::size_t kControl = 2;
inline constexpr std::size_t kDestination = 6;
inline constexpr std::size_t kTxType = 12;
inline constexpr std::size_t kRate = 14;
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kCount = 18;
inline constexpr std::size_t kRetries = 20;
inline constexpr std::size_t kDelay = 22;
}  // namespace echo_request

// Byte offsets inside the 0xFF71 results image.
namespace echo_result {
inline constexpr std::size_t kStatus = 2;
inline constexpr std::size_t kSent = 6;
inline constexpr std::size_t kLostToTarget = 8;
inline constexpr std::size_t kLostToSource = 10;
inline constexpr std::size_t kTotalRetries = 12;
inline constexpr std::size_t kTotalTimeUs = 14;  // u32: sum of the echo round trips
inline constexpr std::size_t kMinQuality = 18;
inline constexpr std::size_t kMaxQuality = 20;
inline constexpr std::size_t kTotalQuality = 22;  // u32
inline constexpr std::size_t kMinStrength = 26;
inline constexpr std::size_t kMaxStrength = 28;
inline constexpr std::size_t kTotalStrength = 30;  // u32
}  // namespace echo_result

// Reads an echo test request from the record image the host wrote (short
// images read as zero past their end).
inline EchoRequest parseEchoRequest(const std::vector<std::uint8_t>& image) {
    auto u16 = [&image](std::size_t off) -> std::uint16_t {
        std::uint16_t v = 0;
        if (off < image.size())
            v = image[off];
        if (off + 1 < image.size())
            v = static_cast<std::uint16_t>(v | (image[off + 1] << 8));
        return v;
    };
    EchoRequest r;
    r.control = u16(echo_request::kControl);
    for (std::size_t i = 0; i < 6; ++i) {
        std::size_t off = echo_request::kDestination + i;
        r.destination[i] = off < image.size() ? image[off] : 0;
    }
    r.txType = u16(echo_request::kTxType);
    r.rate = u16(echo_request::kRate);
    r.size = u16(echo_request::kSize);
    r.count = u16(echo_request::kCount);
    r.retries = u16(echo_request::kRetries);
    r.delayMs = u16(echo_request::kDelay);
    r.raw = image;
    return r;
}

// The signal scale the adapter reports. Raw signal strength (status offset
// 0x0C) is an index 0..255 into the signal-strength table (record 0xFF04);
// the world turns a received level in dBm into that index, and the adapter
// fills its table from signalTableEntry(), so both always agree. The radio
// measures from -100 dBm (raw 0) to -30 dBm (raw 255), linearly; the table
// gives the percent of that range and the dBm magnitude, and saturates at
// the top (the programs then show "> -30 dBm"). Noise is reported on the
// same scale (noise percent, noise dBm magnitude).
inline constexpr int kSignalScaleWeakestDbm = -100;
inline constexpr int kSignalScaleStrongestDbm = -30;

constexpr std::uint16_t rawStrengthFromDbm(int dbm) {
    const int clamped = std::clamp(dbm, kSignalScaleWeakestDbm, kSignalScaleStrongestDbm);
    return static_cast<std::uint16_t>(((clamped - kSignalScaleWeakestDbm) * 255 + 35) /
                                      (kSignalScaleStrongestDbm - kSignalScaleWeakestDbm));
}

struct SignalTableEntry {
    std::uint8_t percent = 0;
    std::uint8_t dbmMagnitude = 0;  // the level is minus this many dBm
};

constexpr SignalTableEntry signalTableEntry(std::uint16_t raw) {
    const int r = std::min<int>(raw, 255);
    const int dbm = kSignalScaleWeakestDbm +
                    (r * (kSignalScaleStrongestDbm - kSignalScaleWeakestDbm) + 127) / 255;
    return SignalTableEntry{static_cast<std::uint8_t>((r * 100 + 127) / 255),
                            static_cast<std::uint8_t>(-dbm)};
}

// The 514-byte signal-strength table record image (record 0xFF04).
inline std::vector<std::uint8_t> signalStrengthTableRecord() {
    std::vector<std::uint8_t> rec(514, 0);
    rec[0] = 514 & 0xFF;
    rec[1] = 514 >> 8;
    for (std::size_t r = 0; r < 256; ++r) {
        SignalTableEntry e = signalTableEntry(static_cast<std::uint16_t>(r));
        rec[2 + 2 * r] = e.percent;
        rec[3 + 2 * r] = e.dbmMagnitude;
    }
    return rec;
}

static_assert(rawStrengthFromDbm(-100) == 0 && rawStrengthFromDbm(-30) == 255);
static_assert(rawStrengthFromDbm(-120) == 0 && rawStrengthFromDbm(10) == 255);
static_assert(signalTableEntry(0).dbmMagnitude == 100 && signalTableEntry(255).dbmMagnitude == 30);
static_assert(signalTableEntry(255).percent == 100 && signalTableEntry(0).percent == 0);
static_assert(signalTableEntry(rawStrengthFromDbm(-65)).dbmMagnitude == 65);

// Offsets of the 32-bit statistics counters (record 0xFF68). The adapter
// counts the frames it moves to and from the host (received OK, unicast,
// multicast and broadcast frames and bytes each way, failed transmissions);
// the radio adds what happens on the air through StationEvents::count():
// retries, ACKs, beacons, deferrals, duplicates, CRC and WEP errors,
// mismatches, rejects and time-outs.
namespace stat {
inline constexpr std::uint16_t kPlcpCrcErrors = 0x08;
inline constexpr std::uint16_t kMacCrcErrors = 0x14;
inline constexpr std::uint16_t kRxPacketsOk = 0x18;
inline constexpr std::uint16_t kWepErrors = 0x1C;
inline constexpr std::uint16_t kWepOk = 0x20;
inline constexpr std::uint16_t kRetryLong = 0x24;
inline constexpr std::uint16_t kRetryShort = 0x28;
inline constexpr std::uint16_t kMaxRetries = 0x2C;
inline constexpr std::uint16_t kNoAck = 0x30;
inline constexpr std::uint16_t kNoCts = 0x34;
inline constexpr std::uint16_t kAckRx = 0x38;
inline constexpr std::uint16_t kCtsRx = 0x3C;
inline constexpr std::uint16_t kAckTx = 0x40;
inline constexpr std::uint16_t kRtsTx = 0x44;
inline constexpr std::uint16_t kCtsTx = 0x48;
inline constexpr std::uint16_t kBeaconsTx = 0x5C;
inline constexpr std::uint16_t kBeaconsRx = 0x60;
inline constexpr std::uint16_t kSingleCollisions = 0x64;
inline constexpr std::uint16_t kMultipleCollisions = 0x68;
inline constexpr std::uint16_t kNoDeferral = 0x6C;
inline constexpr std::uint16_t kDeferredProtocol = 0x70;
inline constexpr std::uint16_t kDeferredEnergy = 0x74;
inline constexpr std::uint16_t kDuplicates = 0x78;
inline constexpr std::uint16_t kPartialRx = 0x7C;
inline constexpr std::uint16_t kTxAged = 0x80;
inline constexpr std::uint16_t kRxAged = 0x84;
inline constexpr std::uint16_t kMissedBeacons = 0x8C;
inline constexpr std::uint16_t kMulticastTx = 0xA0;
inline constexpr std::uint16_t kBroadcastTx = 0xA4;
inline constexpr std::uint16_t kUnicastTx = 0xA8;
inline constexpr std::uint16_t kTxFailed = 0xAC;
inline constexpr std::uint16_t kMulticastRx = 0xB0;
inline constexpr std::uint16_t kBroadcastRx = 0xB4;
inline constexpr std::uint16_t kUnicastRx = 0xB8;
inline constexpr std::uint16_t kRxDiscards = 0xBC;
inline constexpr std::uint16_t kSsidMismatches = 0xE4;
inline constexpr std::uint16_t kApMismatches = 0xE8;
inline constexpr std::uint16_t kRateMismatches = 0xEC;
inline constexpr std::uint16_t kAuthRejects = 0xF0;
inline constexpr std::uint16_t kAuthTimeouts = 0xF4;
inline constexpr std::uint16_t kAssocRejects = 0xF8;
inline constexpr std::uint16_t kAssocTimeouts = 0xFC;
inline constexpr std::uint16_t kBytesTx = 0x170;
inline constexpr std::uint16_t kBytesRx = 0x174;
}  // namespace stat

// Implemented by the adapter model; the world calls it from clock callbacks.
class StationEvents {
  public:
    virtual ~StationEvents() = default;
    virtual void linkChanged() = 0;
    // An Ethernet frame (destination, source, type/length, payload) for this station.
    virtual void frameReceived(const std::vector<std::uint8_t>& frame) = 0;
    // The outcome of a transmit() call with the given tag.
    virtual void transmitDone(std::uint32_t tag, bool acknowledged) = 0;
    // Adds to the 32-bit statistics counter at the given record offset.
    virtual void count(std::uint16_t statsOffset, std::uint32_t amount) = 0;
    // A beacon was heard on the given channel (1..14).
    virtual void beaconHeard(std::uint16_t channel) = 0;
};

// Implemented by the world; one per simulated adapter.
class RadioPort {
  public:
    virtual ~RadioPort() = default;
    virtual void attach(StationEvents* events) = 0;
    // The MAC was enabled with this configuration: scan and associate.
    virtual void enable(const StationConfig& config) = 0;
    // The MAC was disabled or reset: leave the cell at once.
    virtual void disable() = 0;
    virtual LinkState link() const = 0;
    // Sends one Ethernet frame; transmitDone(tag, ...) follows after its air
    // time. Every call gets exactly one transmitDone(), also when the frame
    // never went out (no cell, the MAC disabled, the link lost meanwhile).
    virtual void transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) = 0;
    // Starts (or with control 0x8000 stops) an echo test; results() reports progress.
    virtual void startEcho(const EchoRequest& request) = 0;
    // The echo test results record image (134 bytes, length word included).
    virtual std::vector<std::uint8_t> echoResults() const = 0;
};

}  // namespace corvex::sim
