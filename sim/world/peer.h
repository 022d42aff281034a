// An ad hoc peer: a station of another machine that sits in an ad hoc cell.
// It starts its cell when the world starts (or joins one of the same name on
// its channel), takes its turn at the cell's beacons, and answers ARP, ping
// and echo tests sent to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/world/air.h"
#include "sim/world/echo.h"
#include "sim/world/ip_responder.h"
#include "sim/world/world_setup.h"

namespace corvex::sim {

class RadioWorld;
struct IbssCell;

class Peer final : public AirNode {
  public:
    static constexpr unsigned kRetryLimit = 7;

    Peer(RadioWorld& world, PeerSetup setup);
    ~Peer() override;

    const PeerSetup& setup() const { return setup_; }
    const MacAddress& cellBssid() const { return bssid_; }
    std::uint64_t framesReceived() const { return received_; }

    // AirNode
    const std::string& nodeName() const override { return setup_.name; }
    MacAddress nodeAddress() const override { return setup_.address; }
    Position nodePosition() const override { return setup_.position; }
    double txPowerDbm() const override { return setup_.txPowerDbm; }
    bool radioOn() const override { return true; }
    std::uint16_t tunedChannel() const override { return setup_.channel; }
    void onFrame(const dot11::Frame& frame, const RxInfo& rx) override;

  private:
    void send(const std::vector<std::uint8_t>& ethernet, std::uint8_t rate = 0,
              unsigned retries = kRetryLimit);

    RadioWorld& world_;
    PeerSetup setup_;
    MacAddress bssid_{};
    std::uint32_t ivCounter_ = 0;
    std::uint64_t received_ = 0;
    IpResponder ip_;
    echo::Reflector echo_;
};

}  // namespace corvex::sim
