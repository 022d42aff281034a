// The boundary between a simulated adapter and the radio world around it.
//
// The adapter model (sim/adapter) knows registers, commands, buffers and
// records; the world (sim/world) knows access points, cells, propagation,
// air time and frames. The adapter tells its radio what the MAC was
// configured to do and hands it frames; the radio answers with link changes,
// received frames and transmit outcomes, always through the clock, never
// inline from the adapter's call.
#pragma once

#include <array>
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
    MacAddress address{};                    // address in use (override or factory)
    bool infrastructure = true;              // false = ad hoc
    std::vector<std::string> ssids;          // empty = any
    std::vector<MacAddress> specifiedAps;    // empty = any
    std::uint16_t channel = 0;               // ad hoc channel
    std::vector<std::uint8_t> rates;         // 500 kbit/s units; {2,4,11,22} = automatic
    bool wepEnabled = false;
    bool sharedKeyAuth = false;              // false = open system
    bool allowMixedCells = false;
    std::array<WepKey, 4> keys{};
    WepKey homeKey{};
    std::uint8_t txKeyIndex = 0;
    std::uint16_t beaconPeriodKus = 100;     // ad hoc
    std::uint16_t dtimPeriod = 1;
    std::uint16_t powerSaveMode = 0;
    std::uint16_t listenInterval = 0;
    std::string nodeName;
    bool shortHeaders = false;
};

// The link as the status record reports it.
struct LinkState {
    bool associated = false;            // associated (infrastructure) or joined (ad hoc)
    MacAddress bssid{};
    std::string ssid;
    std::string apName;                 // up to 16 bytes
    std::array<std::uint8_t, 4> apIp{};
    std::uint16_t channel = 0;
    std::uint16_t beaconPeriodKus = 0;
    std::uint16_t dtimPeriod = 0;
    std::uint16_t txRate = 0;           // 500 kbit/s units
    std::uint16_t rawStrength = 0;      // index into the signal-strength table, 0..255
    std::uint16_t quality = 0;          // raw signal quality
    std::uint16_t strengthPercent = 0;
    std::uint8_t noisePercent = 0;
    std::uint8_t noiseDbm = 0;          // magnitude
};

// Echo test (active site survey) request and progress, in the adapter's terms.
struct EchoRequest {
    std::uint16_t control = 0;          // 0x8000 = stop
    MacAddress destination{};
    std::uint16_t count = 0;
    std::uint16_t size = 0;
    std::uint16_t rate = 0;
    std::uint16_t delayMs = 0;
    std::vector<std::uint8_t> raw;      // the whole written record image
};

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
    // Sends one Ethernet frame; transmitDone(tag, ...) follows after its air time.
    virtual void transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) = 0;
    // Starts (or with control 0x8000 stops) an echo test; results() reports progress.
    virtual void startEcho(const EchoRequest& request) = 0;
    // The echo test results record image (134 bytes, length word included).
    virtual std::vector<std::uint8_t> echoResults() const = 0;
};

}  // namespace corvex::sim
