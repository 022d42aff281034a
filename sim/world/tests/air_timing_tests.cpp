// The air keeps its own time when the clock's callbacks run late, as they do
// on real time on a busy host: beacons stay on their target beacon times,
// back-to-back exchanges follow each other from their scheduled ends, and
// what a late callback sets off (an answer after the processing time) counts
// from when that callback was due, so lateness neither drifts the beacons nor
// stretches the air nor adds up along a frame's way.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::mac;
using testing::openAp;

constexpr Micros kLateUs = 350;
constexpr Micros kBeaconPeriodUs = 100 * 1024;
const MacAddress kAp = mac("00:1D:7A:AA:00:01");
const MacAddress kSelf = infrastructureConfig().address;

// Runs every callback kLateUs after it was due.
class LateClock final : public Clock {
  public:
    explicit LateClock(VirtualClock& inner) : inner_(inner) {}
    Micros now() const override { return inner_.now(); }
    void stall(std::uint32_t us) override { inner_.stall(us); }
    void sleep(std::uint32_t ms) override { inner_.sleep(ms); }
    TimerId schedule(Micros delay, std::function<void()> fn) override {
        return inner_.schedule(delay + late_, std::move(fn));
    }
    bool cancel(TimerId id) override { return inner_.cancel(id); }
    void runDue() override { inner_.runDue(); }
    std::optional<Micros> nextDeadline() const override { return inner_.nextDeadline(); }
    LocalTime localTime() const override { return inner_.localTime(); }
    void setLate(bool late) { late_ = late ? kLateUs : 0; }

  private:
    VirtualClock& inner_;
    Micros late_ = kLateUs;
};

// A listener by the access point that notes when each of its beacons ends.
class BeaconListener final : public AirNode {
  public:
    BeaconListener(const Clock& clock, MacAddress from) : clock_(clock), from_(from) {}
    const std::string& nodeName() const override { return name_; }
    MacAddress nodeAddress() const override { return mac("02:00:00:00:00:99"); }
    Position nodePosition() const override { return {1, 0}; }
    double txPowerDbm() const override { return 15; }
    bool radioOn() const override { return true; }
    std::uint16_t tunedChannel() const override { return 1; }
    void onFrame(const dot11::Frame& f, const RxInfo&) override {
        if (f.header.type == dot11::kTypeManagement && f.header.subtype == dot11::kBeacon &&
            f.header.addr2 == from_) {
            heard.push_back(clock_.now());
        }
    }
    std::vector<Micros> heard;

  private:
    const Clock& clock_;
    MacAddress from_;
    std::string name_ = "listener";
};

TEST(AirTiming, BeaconsKeepTheirTargetTimesWhenCallbacksRunLate) {
    VirtualClock clock;
    LateClock late(clock);
    RadioWorld world(late, 7);
    world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
    BeaconListener listener(late, mac("00:1D:7A:AA:00:01"));
    world.air().attach(listener);
    clock.advance(101 * kBeaconPeriodUs);
    ASSERT_GE(listener.heard.size(), 100u);
    const Micros span = listener.heard[99] - listener.heard[0];
    // Only the contention before each beacon (DIFS and at most 31 slots)
    // moves it; 99 late callbacks of 350 us would add 35 ms.
    EXPECT_NEAR(static_cast<double>(span), 99.0 * kBeaconPeriodUs, 1000.0);
    world.air().detach(listener);
}

// One access point and one station associated with it, on a clock whose
// callbacks run on time or late.
struct LateCell {
    explicit LateCell(bool callbacksLate) : late(clock) {
        late.setLate(callbacksLate);
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
        StationSetup setup;
        setup.name = "card0";
        setup.position = {5, 0};
        st = &world.addStation(setup);
        rec = std::make_unique<testing::Recorder>(*st, late);
        st->enable(infrastructureConfig());
        clock.advance(500'000);
        EXPECT_TRUE(st->link().associated);
    }

    VirtualClock clock;
    LateClock late;
    RadioWorld world{late, 7};
    Station* st = nullptr;
    std::unique_ptr<testing::Recorder> rec;
};

// Time from the first of `frames` back-to-back 1400-byte frames until the
// last one's completion.
Micros burstTime(bool callbacksLate) {
    LateCell cell(callbacksLate);
    VirtualClock& clock = cell.clock;
    Station& st = *cell.st;
    testing::Recorder& rec = *cell.rec;
    constexpr std::uint32_t kFrames = 200;
    // To the access point, from the station, a local experimental type.
    std::vector<std::uint8_t> frame(14 + 1400, 0);
    for (std::size_t n = 0; n < 6; ++n) {
        frame[n] = kAp[n];
        frame[6 + n] = kSelf[n];
    }
    frame[12] = 0x88;
    frame[13] = 0xB6;
    const Micros start = clock.now();
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        st.transmit(frame, i);
    }
    while (rec.done.size() < kFrames && clock.now() - start < 10'000'000) {
        clock.advance(1000);
    }
    EXPECT_EQ(rec.done.size(), kFrames);
    return rec.doneTimes.empty() ? 0 : rec.doneTimes.back() - start;
}

TEST(AirTiming, BackToBackFramesTakeNoLongerWhenCallbacksRunLate) {
    const Micros punctual = burstTime(false);
    const Micros lateRun = burstTime(true);
    ASSERT_GT(punctual, 0u);
    // 200 exchanges each begun 350 us late would take about a quarter longer.
    EXPECT_LE(static_cast<double>(lateRun), 1.02 * static_cast<double>(punctual))
        << "punctual " << punctual << " us, late " << lateRun << " us";
}

// Round trip of a ping to the access point, from the call until the reply
// reached the station.
Micros pingTime(bool callbacksLate) {
    LateCell cell(callbacksLate);
    VirtualClock& clock = cell.clock;
    Station& st = *cell.st;
    testing::Recorder& rec = *cell.rec;
    const Micros sent = clock.now();
    st.transmit(testing::pingRequest(kAp, kSelf, {10, 0, 0, 50}, {10, 0, 0, 1}, 1, 56), 1);
    while (rec.frames.empty() && clock.now() - sent < 100'000) {
        clock.advance(10);
    }
    EXPECT_EQ(rec.frames.size(), 1u);
    return rec.frameTimes.empty() ? 0 : rec.frameTimes.back() - sent;
}

TEST(AirTiming, WhatALateCallbackSetsOffKeepsToItsIntendedTime) {
    const Micros punctual = pingTime(false);
    const Micros lateRun = pingTime(true);
    ASSERT_GT(punctual, 0u);
    // The request's end, the access point's processing, its answer and the
    // answer's end each run late; only the last lateness may show.
    EXPECT_LE(lateRun, punctual + kLateUs + 20)
        << "punctual " << punctual << " us, late " << lateRun << " us";
}

}  // namespace
}  // namespace corvex::sim
