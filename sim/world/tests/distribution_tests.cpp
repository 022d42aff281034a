// The distribution system behind the access points: a station belongs to the
// access point it last (re)associated with, whichever way it got there, and
// an access point ages out a station it no longer hears.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::infrastructureConfig;
using testing::mac;
using testing::openAp;

const MacAddress kLobby = mac("00:1D:7A:AA:00:01");
const MacAddress kLab = mac("00:1D:7A:AA:00:06");
const Ipv4Address kLabIp{10, 0, 0, 6};
const Ipv4Address kOwnIp{10, 0, 0, 50};
constexpr Position kByTheLobby{5, 0};
constexpr Position kByTheLab{195, 0};
constexpr Position kOutOfRange{5000, 0};

class DistributionSystem : public testing::WorldFixture {
  protected:
    // Two open cells on channels 1 and 6, far apart, and a station that
    // starts by the Lobby and associates with it.
    Station& joinLobby() {
        world.addAccessPoint(openAp("Lobby", "00:1D:7A:AA:00:01", 1, {0, 0}));
        world.addAccessPoint(openAp("Lab", "00:1D:7A:AA:00:06", 6, {200, 0}, "corvex-lab"));
        Station& st = addStation("card0", kByTheLobby);
        st.enable(infrastructureConfig());
        runMs(500);
        EXPECT_EQ(st.link().bssid, kLobby);
        return st;
    }
    // Pings the Lab's own address; true when every reply came back.
    bool pingLab(Station& st, std::uint16_t count) {
        const std::size_t before = events(0).frames.size();
        for (std::uint16_t seq = 1; seq <= count; ++seq) {
            st.transmit(testing::pingRequest(kLab, st.config().address, kOwnIp, kLabIp, seq, 56),
                        seq);
            runMs(50);
        }
        std::uint16_t replies = 0;
        for (std::size_t n = before; n < events(0).frames.size(); ++n) {
            replies += testing::isPingReply(events(0).frames[n], replies + 1) ? 1 : 0;
        }
        return replies == count;
    }
};

// How the station gets from the Lobby's cell into the Lab's.
struct CellChange {
    const char* name;
    void (*change)(VirtualClock& clock, Station& st);
};

const CellChange kCellChanges[] = {
    {"RadioOffAndOnWithTheLabsSsid",
     [](VirtualClock& clock, Station& st) {
         st.disable();
         StationConfig lab = infrastructureConfig();
         lab.ssids = {"corvex-lab"};
         st.enable(lab);
         clock.advance(1'000'000);
     }},
    {"CardPulledCarriedToTheLabAndPutBack",
     [](VirtualClock& clock, Station& st) {
         st.disable();
         clock.advance(2'000'000);
         st.moveTo(kByTheLab);
         st.enable(infrastructureConfig());
         clock.advance(1'000'000);
     }},
    {"WalkedOutOfRangeThenIntoTheLab",
     [](VirtualClock& clock, Station& st) {
         st.moveTo(kOutOfRange);
         clock.advance(3'000'000);
         EXPECT_FALSE(st.link().associated);
         st.moveTo(kByTheLab);
         clock.advance(3'000'000);
     }},
};

void PrintTo(const CellChange& c, std::ostream* os) {
    *os << c.name;
}

class CellChangeTest : public DistributionSystem,
                       public ::testing::WithParamInterface<CellChange> {};

TEST_P(CellChangeTest, TheNewAccessPointDeliversTheStationsFrames) {
    Station& st = joinLobby();
    GetParam().change(clock, st);
    ASSERT_EQ(st.link().bssid, kLab);
    EXPECT_TRUE(world.findAccessPoint("Lab")->hasStation(st.config().address));
    EXPECT_FALSE(world.findAccessPoint("Lobby")->hasStation(st.config().address))
        << "associating with the Lab takes the station off the Lobby's table";
    EXPECT_TRUE(pingLab(st, 3));
}

INSTANTIATE_TEST_SUITE_P(Ways, CellChangeTest, ::testing::ValuesIn(kCellChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistributionSystem, AStationThatLeftWithoutAWordIsAgedOut) {
    Station& st = joinLobby();
    ASSERT_TRUE(world.findAccessPoint("Lobby")->hasStation(st.config().address));
    // Pulled without a disassociation: only its silence tells.
    st.disable();
    run(AccessPoint::kInactivityUs - 1'000'000);
    EXPECT_TRUE(world.findAccessPoint("Lobby")->hasStation(st.config().address));
    run(2'000'000);
    EXPECT_FALSE(world.findAccessPoint("Lobby")->hasStation(st.config().address));
}

TEST_F(DistributionSystem, ADataFrameKeepsAStationOnTheTable) {
    Station& st = joinLobby();
    run(AccessPoint::kInactivityUs / 2);
    st.transmit(testing::arpRequest(st.config().address, kOwnIp, {10, 0, 0, 1}), 1);
    run(AccessPoint::kInactivityUs / 2 + 1'000'000);
    EXPECT_TRUE(world.findAccessPoint("Lobby")->hasStation(st.config().address));
}

}  // namespace
}  // namespace corvex::sim
