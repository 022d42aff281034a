// An access point: it beacons at its beacon period, answers probe requests,
// authenticates (open system or shared key, with its own WEP keys) and
// associates stations, bridges their data frames to the distribution system
// and back, and has a small IP stack of its own that answers ARP, ping and
// echo tests. Switched off, it falls silent and forgets its stations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/world/air.h"
#include "sim/world/echo.h"
#include "sim/world/ip_responder.h"
#include "sim/world/radio_world.h"
#include "sim/world/rate_control.h"
#include "sim/world/world_setup.h"

namespace corvex::sim {

class RadioWorld;

class AccessPoint final : public AirNode {
  public:
    // Management frames and data are sent this many times more at most.
    static constexpr unsigned kRetryLimit = 7;

    AccessPoint(RadioWorld& world, AccessPointSetup setup);
    ~AccessPoint() override;

    const AccessPointSetup& setup() const { return setup_; }
    bool up() const { return up_; }
    void setUp(bool up);

    // A station not heard from for this long is taken off the table, as
    // access points age out stations that left without a word.
    static constexpr Micros kInactivityUs = 300'000'000;

    bool hasStation(const MacAddress& station) const { return stations_.count(station) != 0; }
    std::size_t stationCount() const { return stations_.size(); }
    // The distribution system tells every other access point when a station
    // (re)associates here: it belongs to one access point at a time.
    void forgetStation(const MacAddress& station);
    // Sends a frame from the distribution system to one of its stations, or
    // to all of them for a group address.
    void deliver(const std::vector<std::uint8_t>& ethernet,
                 std::optional<DeliveryParams> how = std::nullopt);
    // The access point's own IP stack and echo responder.
    void handleLocal(const std::vector<std::uint8_t>& ethernet);
    std::uint64_t beaconsSent() const { return beaconsSent_; }
    // The rate towards an associated station (its rate adaptation's), else
    // the lowest supported rate.
    std::uint8_t rateFor(const MacAddress& station) const;
    std::uint64_t wepErrors() const { return wepErrors_; }

    // AirNode
    const std::string& nodeName() const override { return setup_.name; }
    MacAddress nodeAddress() const override { return setup_.bssid; }
    Position nodePosition() const override { return setup_.position; }
    double txPowerDbm() const override { return setup_.txPowerDbm; }
    bool radioOn() const override { return up_; }
    std::uint16_t tunedChannel() const override { return setup_.channel; }
    void onFrame(const dot11::Frame& frame, const RxInfo& rx) override;

  private:
    struct Association {
        std::uint16_t aid = 0;
        std::vector<std::uint8_t> rates;
        bool privacy = false;
        Micros lastHeard = 0;      // clock time of its last frame
        RateControl rate{};        // rate adaptation towards it
        std::uint64_t serial = 0;  // tells this association from a later one
    };
    struct AuthState {
        bool authenticated = false;
        std::vector<std::uint8_t> challenge;
    };

    void scheduleBeacon(Micros at);  // the clock's time the beacon is due
    void sendBeacon();
    std::vector<std::uint8_t> beaconBody(bool beacon) const;
    std::uint16_t capability() const;
    void sendManagement(std::uint8_t subtype, const MacAddress& to, std::vector<std::uint8_t> body,
                        bool isProtected = false);
    void onProbeRequest(const dot11::Frame& f);
    void onAuthentication(const dot11::Frame& f);
    void onAssociationRequest(const dot11::Frame& f, bool reassociation);
    void onData(const dot11::Frame& f);

    void ageStations();

    RadioWorld& world_;
    AccessPointSetup setup_;
    bool up_ = false;
    Micros tsfStart_ = 0;
    std::uint64_t beaconCount_ = 0;
    std::uint64_t beaconsSent_ = 0;
    std::uint64_t wepErrors_ = 0;
    std::uint64_t generation_ = 0;
    std::uint16_t nextAid_ = 1;
    std::uint64_t nextSerial_ = 1;
    std::uint32_t ivCounter_ = 0;
    std::map<MacAddress, AuthState> auth_;
    std::map<MacAddress, Association> stations_;
    IpResponder ip_;
    echo::Reflector echo_;
};

}  // namespace corvex::sim
