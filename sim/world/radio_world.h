// The radio world: access points, ad hoc cells and peers, and one station per
// simulated adapter, all on one shared medium (Air). It is the distribution
// system behind the access points (a frame from a station reaches any other
// station of the same network through the access points), keeps the ad hoc
// cells and their beacons, and offers the controls that scenarios and tests
// use: access points off and on, stations moved, interference on and off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/world/air.h"
#include "sim/world/rng.h"
#include "sim/world/world_setup.h"

namespace corvex::sim {

class AccessPoint;
class Peer;
class Station;

// How a frame is sent on its last hop, when its sender decides that.
struct DeliveryParams {
    std::uint8_t rate = 0;  // 0 or not a rate: chosen from the link
    unsigned retries = 0;
};

// Trace lines: what happened, when (microseconds since the world started).
using TraceSink = std::function<void(Micros at, const std::string& line)>;

// An ad hoc cell (IBSS): its members take turns sending its beacons.
struct IbssCell {
    MacAddress bssid{};
    std::string ssid;
    std::uint16_t channel = 1;
    std::uint16_t beaconPeriodKus = kDefaultBeaconPeriodKus;
    bool privacy = false;
    std::vector<std::uint8_t> rates;
    std::vector<AirNode*> members;
    AirNode* lastBeaconer = nullptr;
    Micros tsfStart = 0;
    std::uint64_t timer = 0;  // serial of the cell's beacon chain
};

class RadioWorld {
  public:
    // Processing time of an access point or peer between a request and its
    // reply (bridging, the IP stack).
    static constexpr Micros kProcessingUs = 300;

    RadioWorld(Clock& clock, std::uint64_t seed, AirConfig config = {});
    ~RadioWorld();
    RadioWorld(const RadioWorld&) = delete;
    RadioWorld& operator=(const RadioWorld&) = delete;

    AccessPoint& addAccessPoint(const AccessPointSetup& setup);
    Peer& addPeer(const PeerSetup& setup);
    Station& addStation(const StationSetup& setup);
    void addInterferer(Interferer interferer) { air_.addInterferer(std::move(interferer)); }

    std::size_t stationCount() const { return stations_.size(); }
    Station& station(std::size_t n) { return *stations_.at(n); }
    const std::vector<std::unique_ptr<AccessPoint>>& accessPoints() const { return aps_; }
    const std::vector<std::unique_ptr<Peer>>& peers() const { return peers_; }
    // By name or by BSSID text; null when none matches.
    AccessPoint* findAccessPoint(const std::string& nameOrBssid) const;
    // An access point, peer or station by name.
    AirNode* findNode(const std::string& name) const;

    // Controls. Each returns false when nothing of that name exists.
    bool setAccessPointUp(const std::string& nameOrBssid, bool up);
    bool setInterference(const std::string& name, bool on);  // empty name: all
    void moveStation(std::size_t n, Position to);
    bool setSignalScript(const std::string& a, const std::string& b, SignalScript script);

    // The wired side: an Ethernet frame that entered the network through an
    // access point (or from one of them) goes wherever its destination is;
    // `how` fixes the rate and retries of the last hop (echo replies).
    void distribute(const std::vector<std::uint8_t>& frame,
                    std::optional<DeliveryParams> how = std::nullopt);
    AccessPoint* servingAccessPoint(const MacAddress& station) const;
    // A station (re)associated with `ap`: the other access points drop it.
    void stationAssociated(const AccessPoint& ap, const MacAddress& station);

    // Ad hoc cells.
    IbssCell* findCell(const MacAddress& bssid);
    IbssCell& createCell(AirNode& founder, const IbssCell& params);
    void joinCell(IbssCell& cell, AirNode& member);
    void leaveCell(AirNode& member);
    // The member that sent the cell's last beacon answers probe requests.
    void answerCellProbe(AirNode& member, IbssCell& cell, const dot11::Frame& request);
    std::vector<std::uint8_t> cellBeaconOrResponse(const IbssCell& cell, const AirNode& from,
                                                   const MacAddress& to, bool beacon) const;

    Air& air() { return air_; }
    const Air& air() const { return air_; }
    Clock& clock() { return clock_; }
    Rng& rng() { return rng_; }
    std::uint64_t seed() const { return seed_; }

    void setTrace(TraceSink sink) { trace_ = std::move(sink); }
    void trace(const std::string& line);

    // Runs `fn` `delay` after the world's own time (Air::now()) unless the
    // world is gone by then.
    void after(Micros delay, std::function<void()> fn);

  private:
    void cellBeacon(const MacAddress& bssid, std::uint64_t serial, Micros due);

    Clock& clock_;
    std::uint64_t seed_;
    Rng rng_;
    Air air_;
    std::vector<std::unique_ptr<AccessPoint>> aps_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::vector<std::unique_ptr<Station>> stations_;
    std::vector<std::unique_ptr<IbssCell>> cells_;
    std::uint64_t cellSerial_ = 0;
    TraceSink trace_;
    std::shared_ptr<bool> alive_;
};

// Shared by every node that sends data frames.
namespace data {
// A protected body for `plain`, or the body itself when key is null.
std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain, const WepKey* key,
                               std::uint8_t keyIndex, std::uint32_t& ivCounter);
// Builds a data MPDU.
std::vector<std::uint8_t> frame(std::uint8_t dsFlags, const MacAddress& a1, const MacAddress& a2,
                                const MacAddress& a3, std::span<const std::uint8_t> body,
                                bool isProtected);
}  // namespace data

}  // namespace corvex::sim
