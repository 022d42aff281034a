// What a world is made of, as plain records: access points, ad hoc peers,
// the adapters' stations and interference sources. The scenario loader fills
// them from a world file; tests build them directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/radio.h"
#include "sim/world/air.h"
#include "sim/world/ip_responder.h"

namespace corvex::sim {

// WEP policy of a cell: off (no privacy), on (every station must encrypt) or
// mixed (privacy advertised, stations with and without WEP admitted).
enum class WepMode { off, on, mixed };
// Authentication algorithms an access point accepts.
enum class AuthMode { open, sharedKey, both };

inline constexpr double kDefaultApPowerDbm = 17.0;       // 50 mW
inline constexpr double kDefaultStationPowerDbm = 15.0;  // about 30 mW
inline constexpr std::uint16_t kDefaultBeaconPeriodKus = 100;

// The 802.11b rates in 500 kbit/s units, and the basic rates every cell
// starts with. Functions rather than brace lists in the records: GCC 12 warns
// falsely about an initializer list's backing array when an optimized build
// inlines a record's default constructor.
inline std::vector<std::uint8_t> allRates() {
    return {2, 4, 11, 22};
}
inline std::vector<std::uint8_t> defaultBasicRates() {
    return {2, 4};
}

struct AccessPointSetup {
    std::string name;  // up to 16 bytes are reported to stations
    MacAddress bssid{};
    std::string ssid;
    Ipv4Address ip{};
    std::uint16_t channel = 1;
    std::vector<std::uint8_t> rates = allRates();
    std::vector<std::uint8_t> basicRates = defaultBasicRates();
    WepMode wep = WepMode::off;
    AuthMode auth = AuthMode::both;
    std::array<WepKey, 4> keys{};
    std::uint8_t txKey = 0;
    std::uint16_t beaconPeriodKus = kDefaultBeaconPeriodKus;
    std::uint16_t dtimPeriod = 1;
    Position position;
    double txPowerDbm = kDefaultApPowerDbm;
    bool up = true;
};

// An always-on ad hoc station that is not an adapter of this machine: it
// joins (or starts) its cell when the world starts and answers ARP, ping and
// echo tests.
struct PeerSetup {
    std::string name;
    MacAddress address{};
    Ipv4Address ip{};
    std::string ssid;
    std::uint16_t channel = 1;
    std::optional<MacAddress> bssid;  // the cell's BSSID when the peer starts it
    std::uint16_t beaconPeriodKus = kDefaultBeaconPeriodKus;
    std::vector<std::uint8_t> rates = allRates();
    bool wep = false;
    std::array<WepKey, 4> keys{};
    std::uint8_t txKey = 0;
    Position position;
    double txPowerDbm = kDefaultStationPowerDbm;
};

// The radio of one adapter.
struct StationSetup {
    std::string name;
    Position position;
    double txPowerDbm = kDefaultStationPowerDbm;
    // Scripted received levels towards named access points or peers; they
    // replace the path loss of those links.
    std::map<std::string, SignalScript> signals;
};

}  // namespace corvex::sim
