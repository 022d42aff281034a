// The driver in the default radio world on virtual time: it associates, a
// broadcast ARP request for the access point's address gets its answer, and
// an ICMP echo request to it comes back; the adapter's unicast counters move
// with the frames.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/testing/driver_rig.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "sim/radio.h"
#include "sim/world/world.h"

namespace corvex::driver::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
// The access point's address, which the ARP request asks for and the echo request targets; kOwnIp
// is the sender address in both.
constexpr std::array<std::uint8_t, 4> kApIp{10, 0, 0, 1};
constexpr std::array<std::uint8_t, 4> kOwnIp{10, 0, 0, 50};

// Internet checksum: big-endian 16-bit words are summed, an odd last byte is padded as a high
// half, and the complement is returned. Words 0x4500 and 0x0054 sum to 0x4554, giving 0xBAAB.
std::uint16_t Checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n % 2) {
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    }
    // One fold can carry again: 0x1FFFF folds to 0x10000, then to 0x0001.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Broadcast Ethernet frame of 14 bytes plus a 28-byte ARP request, 42 in all, which is the minimum
// length checked on the reply.
Bytes ArpRequest(const Mac& own) {
    Bytes f(6, 0xFF);
    f.insert(f.end(), own.begin(), own.end());
    // Ethertype 0x0806, hardware type 1, protocol 0x0800, address lengths 6 and 4, opcode 1
    // (request).
    const std::uint8_t body[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    f.insert(f.end(), std::begin(body), std::end(body));
    f.insert(f.end(), own.begin(), own.end());
    f.insert(f.end(), kOwnIp.begin(), kOwnIp.end());
    // The target hardware address is unknown, so it is six zeros.
    f.insert(f.end(), 6, 0);
    f.insert(f.end(), kApIp.begin(), kApIp.end());
    return f;
}

// Ethernet II frame to `to`, an IPv4 header without options, and an ICMP echo with identifier
// 0x1234, sequence 1, and payload bytes counting 0, 1, 2… modulo 256.
Bytes EchoRequest(const Mac& to, const Mac& own, std::size_t payload) {
    Bytes f(to.begin(), to.end());
    f.insert(f.end(), own.begin(), own.end());
    f.push_back(0x08);
    f.push_back(0x00);
    Bytes ip(20, 0);
    // A payload of 56 gives 84 (0x0054); a payload of 1472 gives 1500 (0x05DC), a full Ethernet
    // payload.
    const std::size_t total = 20 + 8 + payload;
    ip[0] = 0x45;
    ip[2] = static_cast<std::uint8_t>(total >> 8);
    ip[3] = static_cast<std::uint8_t>(total);
    ip[8] = 64;
    ip[9] = 1;  // ICMP
    std::memcpy(&ip[12], kOwnIp.data(), 4);
    std::memcpy(&ip[16], kApIp.data(), 4);
    // Computed while bytes 10-11 are still zero; the ICMP checksum below is made the same way over
    // header and payload.
    const std::uint16_t ipSum = Checksum(ip.data(), ip.size());
    ip[10] = static_cast<std::uint8_t>(ipSum >> 8);
    ip[11] = static_cast<std::uint8_t>(ipSum);
    Bytes icmp(8 + payload, 0);
    icmp[0] = 8;  // echo request
    icmp[4] = 0x12;
    icmp[5] = 0x34;
    icmp[7] = 1;
    for (std::size_t i = 0; i < payload; ++i) {
        icmp[8 + i] = static_cast<std::uint8_t>(i);
    }
    const std::uint16_t icmpSum = Checksum(icmp.data(), icmp.size());
    icmp[2] = static_cast<std::uint8_t>(icmpSum >> 8);
    icmp[3] = static_cast<std::uint8_t>(icmpSum);
    f.insert(f.end(), ip.begin(), ip.end());
    f.insert(f.end(), icmp.begin(), icmp.end());
    return f;
}

TEST(WorldEcho, ArpAndPingReachTheAccessPointAndCountAsUnicast) {
    VirtualClock clock;
    corvex::testing::TempDir dir("driver.", corvex::testing::TempDir::Place::TestRoot);
    auto world = sim::World::load(CORVEX_DEFAULT_WORLD, clock);
    ASSERT_EQ(world->adapterCount(), 1u);
    auto& m = world->machine();
    ndishost::testing::NdisRig rig(clock, ndishost::HostMachine{&m, &m, &m, &m},
                                   dir.path() / "ndis");
    ASSERT_TRUE(rig.loadDriver(ndis::DriverEntry));
    const auto names = rig.installDefaults({host::siteOf(world->resources(0))});
    ASSERT_EQ(names.size(), 1u);
    const auto id = rig.start(names[0]);
    ASSERT_EQ(rig.host().adapter(id).state, ndishost::AdapterState::Running);
    // Media connect as the latest status marks association; the limit is 30'000'000 on the virtual
    // clock.
    ASSERT_TRUE(rig.runUntil(
        [&] {
            return !rig.statusIndications().empty() &&
                   rig.statusIndications().back().status == NDIS_STATUS_MEDIA_CONNECT;
        },
        30'000'000));
    sim::Adapter& adapter = world->adapter(0);
    const Mac own = adapter.profile().factoryAddress;
    // Drops start-up traffic so `received` only sees frames from here on.
    rig.clearRecorded();

    // Returns the first recorded frame whose Ethernet type (bytes 12-13) matches, or an empty
    // vector; frames under 14 bytes are skipped.
    const auto received = [&rig](std::uint16_t type) {
        for (const auto& r : rig.receivedFrames()) {
            if (r.frame.size() >= 14 && (r.frame[12] << 8 | r.frame[13]) == type) {
                return r.frame;
            }
        }
        return Bytes{};
    };

    ASSERT_EQ(rig.send(id, ArpRequest(own)), NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(rig.runUntil([&] { return !received(0x0806).empty(); }, 2'000'000));
    // In the reply, the opcode sits at bytes 20-21, the sender MAC at 22-27, and the sender IP at
    // 28-31.
    const Bytes reply = received(0x0806);
    ASSERT_GE(reply.size(), 42u);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), reply.begin()));
    EXPECT_EQ(reply[21], 2);  // ARP reply
    EXPECT_TRUE(std::equal(kApIp.begin(), kApIp.end(), reply.begin() + 28));
    Mac ap;
    std::memcpy(ap.data(), &reply[22], 6);

    // The baseline is taken after ARP, so only the echo exchanges are counted.
    const auto txBefore = adapter.counter(Statistics32::kTxUnicast.offset);
    const auto rxBefore = adapter.counter(Statistics32::kRxUnicast.offset);
    for (std::size_t payload : {56u, 1472u}) {
        rig.clearRecorded();
        ASSERT_EQ(rig.send(id, EchoRequest(ap, own, payload)), NDIS_STATUS_SUCCESS);
        ASSERT_TRUE(rig.runUntil([&] { return !received(0x0800).empty(); }, 2'000'000)) << payload;
        const Bytes echo = received(0x0800);
        // Byte 34 is the ICMP type. The last byte is (payload - 1) mod 256: 55 for 56 and 191 for
        // 1472, showing the payload came back whole.
        ASSERT_EQ(echo.size(), 14u + 20u + 8u + payload);
        EXPECT_EQ(echo[14 + 20], 0);  // echo reply
        EXPECT_EQ(echo.back(), static_cast<std::uint8_t>(payload - 1));
    }
    // Each of the two sizes counts one unicast request sent and one reply received.
    EXPECT_EQ(adapter.counter(Statistics32::kTxUnicast.offset) - txBefore, 2u);
    EXPECT_EQ(adapter.counter(Statistics32::kRxUnicast.offset) - rxBefore, 2u);
}

}  // namespace
}  // namespace corvex::driver::testing
