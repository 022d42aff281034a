// A small radio world on virtual time for the tests: access points and
// stations built directly, each station watched by a recording StationEvents.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/world/access_point.h"
#include "sim/world/frames.h"
#include "sim/world/peer.h"
#include "sim/world/radio_world.h"
#include "sim/world/station.h"
#include "sim/world/wep.h"

namespace corvex::sim::testing {

// The text must parse, since the parse result is dereferenced directly; key() expects the same of
// its hex.
inline MacAddress mac(const char* text) {
    return *dot11::parseMac(text);
}
inline WepKey key(const char* hex) {
    return *wep::parseKey(hex);
}

// Records what the radio tells its adapter.
class Recorder final : public StationEvents {
  public:
    // Attaches itself to the port on construction and keeps references to both port and clock,
    // which must outlive it. Each callback appends its record and the current time to parallel
    // vectors, so frames[i] arrived at frameTimes[i].
    Recorder(RadioPort& port, const Clock& clock) : port_(port), clock_(clock) {
        port.attach(this);
    }

    void linkChanged() override {
        // The link is read back from the port during the callback, giving a snapshot of the state
        // that caused the change.
        links.push_back(port_.link());
        linkTimes.push_back(clock_.now());
    }
    void frameReceived(const std::vector<std::uint8_t>& frame) override {
        frames.push_back(frame);
        frameTimes.push_back(clock_.now());
    }
    void transmitDone(std::uint32_t tag, bool acknowledged) override {
        done.emplace_back(tag, acknowledged);
        doneTimes.push_back(clock_.now());
    }
    void count(std::uint16_t offset, std::uint32_t amount) override { counts[offset] += amount; }
    void beaconHeard(std::uint16_t channel) override { ++beacons[channel]; }

    // Counts are summed per field offset, and a field never counted reads 0.
    std::uint64_t counter(Statistics32::U32 field) const {
        auto it = counts.find(static_cast<std::uint16_t>(field.offset));
        return it == counts.end() ? 0 : it->second;
    }

    std::vector<LinkState> links;
    std::vector<Micros> linkTimes;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<Micros> frameTimes;
    std::vector<std::pair<std::uint32_t, bool>> done;
    std::vector<Micros> doneTimes;
    std::map<std::uint16_t, std::uint64_t> counts;
    std::map<std::uint16_t, std::uint64_t> beacons;

  private:
    RadioPort& port_;
    const Clock& clock_;
};

// The access point's IP ends in its channel number, so one on channel 1 answers at 10.0.0.1. All
// other settings keep AccessPointSetup's defaults.
inline AccessPointSetup openAp(const std::string& name, const char* bssid, std::uint16_t channel,
                               Position at, const std::string& ssid = "corvex") {
    AccessPointSetup s;
    s.name = name;
    s.bssid = mac(bssid);
    s.ssid = ssid;
    s.ip = {10, 0, 0, static_cast<std::uint8_t>(channel)};
    s.channel = channel;
    s.position = at;
    return s;
}

// Offers rates 2, 4, 11 and 22; everything else keeps StationConfig's defaults.
inline StationConfig infrastructureConfig(const char* address = "00:1D:7A:00:00:01") {
    StationConfig c;
    c.address = mac(address);
    c.rates = {2, 4, 11, 22};
    return c;
}

// An Ethernet frame: destination, source, type, payload.
inline std::vector<std::uint8_t> ethernet(const MacAddress& to, const MacAddress& from,
                                          std::uint16_t type, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> f(to.begin(), to.end());
    f.insert(f.end(), from.begin(), from.end());
    // The type goes out high byte first, so 0x0806 becomes 08 06. No padding is added, so a short
    // payload gives a short frame.
    f.push_back(static_cast<std::uint8_t>(type >> 8));
    f.push_back(static_cast<std::uint8_t>(type));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

std::vector<std::uint8_t> arpRequest(const MacAddress& from, Ipv4Address fromIp,
                                     Ipv4Address target);
std::vector<std::uint8_t> pingRequest(const MacAddress& to, const MacAddress& from,
                                      Ipv4Address fromIp, Ipv4Address target, std::uint16_t seq,
                                      std::size_t dataBytes);
// True when the frame is an ICMP echo reply (unfragmented) with this sequence number.
bool isPingReply(const std::vector<std::uint8_t>& frame, std::uint16_t seq);

class WorldFixture : public ::testing::Test {
  protected:
    // clock is declared before world, so it is constructed first and is ready when world uses it.
    // Trace lines are stored with their time prefixed.
    explicit WorldFixture(std::uint64_t seed = 7, AirConfig config = {})
        : world(clock, seed, config) {
        world.setTrace([this](Micros at, const std::string& line) {
            trace.push_back(std::to_string(at) + " " + line);
        });
    }

    // Each station added here gets one recorder, so events(n) belongs to the nth call. Stations
    // added to world directly get none.
    Station& addStation(const std::string& name, Position at) {
        StationSetup s;
        s.name = name;
        s.position = at;
        Station& st = world.addStation(s);
        recorders.push_back(std::make_unique<Recorder>(st, clock));
        return st;
    }
    // at() throws for an index that has no recorder.
    Recorder& events(std::size_t n) { return *recorders.at(n); }

    void run(Micros us) { clock.advance(us); }
    void runMs(Micros ms) { clock.advance(ms * 1000); }

    VirtualClock clock;
    RadioWorld world;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::string> trace;
};

}  // namespace corvex::sim::testing
