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

#include "contract/records_echo.h"
#include "contract/records_signal.h"
#include "contract/records_stats.h"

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

// Echo test result status, as the contract's echo test records carry it.

enum class EchoStatus : std::uint16_t {
    inactive = echostatus::kInactive,
    active = echostatus::kActive,
    echoComplete = echostatus::kEchoComplete,
    surveyComplete = echostatus::kSurveyComplete,
    error = echostatus::kError,
    aborted = echostatus::kAborted,
};

// Reads an echo test request from the record image the host wrote (short
// images read as zero past their end).
inline EchoRequest parseEchoRequest(const std::vector<std::uint8_t>& image) {
    EchoTestRequest record;
    record.clear();
    std::copy_n(image.begin(), std::min(image.size(), EchoTestRequest::kSize), record.data());
    EchoRequest r;
    r.control = record.control();
    r.destination = record.destination();
    r.txType = record.transmitType();
    r.rate = record.dataRate();
    r.size = record.packetSize();
    r.count = record.count();
    r.retries = record.retries();
    r.delayMs = record.delay();
    r.raw = image;
    return r;
}

// The signal scale the adapter reports. Raw signal strength (the status
// record's) is an index 0..255 into the signal-strength table (record 0xFF04);
// the world turns a received level in dBm into that index, and the adapter
// fills its table from signalTableEntry(), so both always agree. The radio
// measures from -100 dBm (raw 0) to -30 dBm (raw 255), linearly; the table
// gives the percent of that range and the dBm magnitude, and saturates at
// the top (the programs then show "> -30 dBm"). Noise is reported on the
// same scale (noise percent, noise dBm magnitude). The scale is the simulated
// radio's own: the programs only read the table the adapter reports (the
// contract's SignalStrengthTable) and never compute it.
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

// The signal-strength table record image (record 0xFF04) the adapter keeps.
inline std::vector<std::uint8_t> signalStrengthTableRecord() {
    SignalStrengthTable table;
    table.setLength(SignalStrengthTable::kSize);
    for (std::size_t r = 0; r < SignalStrengthTable::kEntries; ++r) {
        const SignalTableEntry e = signalTableEntry(static_cast<std::uint16_t>(r));
        table.setEntry(r, SignalEntry{e.percent, e.dbmMagnitude});
    }
    return {table.data(), table.data() + table.size()};
}

static_assert(rawStrengthFromDbm(-100) == 0 && rawStrengthFromDbm(-30) == 255);
static_assert(rawStrengthFromDbm(-120) == 0 && rawStrengthFromDbm(10) == 255);
static_assert(signalTableEntry(0).dbmMagnitude == 100 && signalTableEntry(255).dbmMagnitude == 30);
static_assert(signalTableEntry(255).percent == 100 && signalTableEntry(0).percent == 0);
static_assert(signalTableEntry(rawStrengthFromDbm(-65)).dbmMagnitude == 65);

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
