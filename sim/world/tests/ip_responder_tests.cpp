// The access point's IP stack: ARP, ping, fragments.
#include <gtest/gtest.h>

#include "sim/world/ip_responder.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using testing::mac;

const MacAddress kAp = mac("00:1D:7A:AA:00:01");
const MacAddress kHost = mac("00:1D:7A:00:00:01");
const Ipv4Address kApIp{10, 0, 0, 1};
const Ipv4Address kHostIp{10, 0, 0, 50};

TEST(IpResponder, AnswersArpForItsAddressOnly) {
    IpResponder ip(kAp, kApIp);
    auto replies = ip.handle(testing::arpRequest(kHost, kHostIp, kApIp), 0);
    ASSERT_EQ(replies.size(), 1u);
    const auto& r = replies[0];
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 6),
              std::vector<std::uint8_t>(kHost.begin(), kHost.end()));
    EXPECT_EQ(r[12], 0x08);
    // EtherType 0x0806 marks ARP.
    EXPECT_EQ(r[13], 0x06);
    // Offset 14 + 7 is the low byte of the ARP opcode.
    EXPECT_EQ(r[14 + 7], 2);  // reply
    // Sender MAC at bytes 22–27, sender IP at 28–31, target IP at 38–41 of the frame.
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 22, r.begin() + 28),
              std::vector<std::uint8_t>(kAp.begin(), kAp.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 28, r.begin() + 32),
              std::vector<std::uint8_t>(kApIp.begin(), kApIp.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 38, r.begin() + 42),
              std::vector<std::uint8_t>(kHostIp.begin(), kHostIp.end()));
    // The reply is padded to the 60-byte Ethernet minimum.
    EXPECT_GE(r.size(), 60u);

    EXPECT_TRUE(ip.handle(testing::arpRequest(kHost, kHostIp, {10, 0, 0, 2}), 0).empty());
}

TEST(IpResponder, AnswersPingWithValidChecksums) {
    IpResponder ip(kAp, kApIp);
    auto replies = ip.handle(testing::pingRequest(kAp, kHost, kHostIp, kApIp, 7, 56), 0);
    ASSERT_EQ(replies.size(), 1u);
    const auto& r = replies[0];
    EXPECT_TRUE(testing::isPingReply(r, 7));
    std::span<const std::uint8_t> ipHeader(r.data() + 14, 20);
    // Summing a header that holds a valid checksum gives zero.
    EXPECT_EQ(internetChecksum(ipHeader), 0);
    // The ICMP message is 64 bytes: an 8-byte header plus 56 data bytes.
    std::span<const std::uint8_t> icmp(r.data() + 34, 64);
    EXPECT_EQ(internetChecksum(icmp), 0);
    EXPECT_EQ(ip.echoRequestsAnswered(), 1u);

    // Not for us, damaged, or another address: no answer.
    EXPECT_TRUE(ip.handle(testing::pingRequest(kHost, kHost, kHostIp, kApIp, 8, 56), 0).empty());
    auto damaged = testing::pingRequest(kAp, kHost, kHostIp, kApIp, 9, 56);
    // Byte 40 lies inside the ICMP message, so flipping it breaks the ICMP checksum.
    damaged[40] ^= 0xFF;
    EXPECT_TRUE(ip.handle(damaged, 0).empty());
    EXPECT_TRUE(
        ip.handle(testing::pingRequest(kAp, kHost, kHostIp, {10, 0, 0, 9}, 10, 56), 0).empty());
}

// Splits an IPv4 frame into fragments of at most `piece` payload bytes.
std::vector<std::vector<std::uint8_t>> fragment(const std::vector<std::uint8_t>& frame,
                                                std::size_t piece) {
    std::vector<std::vector<std::uint8_t>> out;
    // Assumes a 20-byte IP header with no options: the payload starts after 14 + 20 bytes.
    std::vector<std::uint8_t> payload(frame.begin() + 34, frame.end());
    for (std::size_t off = 0; off < payload.size(); off += piece) {
        std::size_t n = std::min(piece, payload.size() - off);
        std::vector<std::uint8_t> f(frame.begin(), frame.begin() + 34);
        std::size_t total = 20 + n;
        f[16] = static_cast<std::uint8_t>(total >> 8);
        f[17] = static_cast<std::uint8_t>(total);
        // More-fragments (0x2000) is set on every piece but the last; the offset is in 8-byte
        // units, so `piece` must be a multiple of 8.
        std::uint16_t frag =
            static_cast<std::uint16_t>((off + n < payload.size() ? 0x2000 : 0) | (off / 8));
        f[20] = static_cast<std::uint8_t>(frag >> 8);
        f[21] = static_cast<std::uint8_t>(frag);
        // The checksum field is zeroed before the header checksum is computed over it.
        f[24] = f[25] = 0;
        std::uint16_t c = internetChecksum(std::span(f.data() + 14, 20));
        f[24] = static_cast<std::uint8_t>(c >> 8);
        f[25] = static_cast<std::uint8_t>(c);
        f.insert(f.end(), payload.begin() + off, payload.begin() + off + n);
        out.push_back(f);
    }
    return out;
}

TEST(IpResponder, ReassemblesFragmentsAndFragmentsTheReply) {
    IpResponder ip(kAp, kApIp);
    // A 2048-byte ping, as "ping -l 2048" sends it: two fragments.
    auto whole = testing::pingRequest(kAp, kHost, kHostIp, kApIp, 3, 2048);
    // An ICMP message of 8 + 2048 = 2056 bytes splits into 1480 and 576; the second fragment's
    // offset is 1480 / 8 = 185.
    auto pieces = fragment(whole, 1480);
    ASSERT_EQ(pieces.size(), 2u);
    // The last fragment first: nothing until the datagram is whole.
    EXPECT_TRUE(ip.handle(pieces[1], 0).empty());
    auto replies = ip.handle(pieces[0], 1000);
    ASSERT_EQ(replies.size(), 2u);
    std::size_t icmpBytes = 0;
    for (const auto& r : replies) {
        // Each reply fits the responder's MTU behind a 14-byte Ethernet header.
        EXPECT_LE(r.size(), 14u + IpResponder::kMtu);
        EXPECT_EQ(internetChecksum(std::span(r.data() + 14, 20)), 0);
        // Payload per fragment is the IP total length less its 20-byte header.
        icmpBytes += ((r[16] << 8) | r[17]) - 20u;
    }
    EXPECT_EQ(icmpBytes, 8u + 2048u);
    EXPECT_EQ(replies[0][20] & 0x20, 0x20) << "more fragments on the first";
    EXPECT_EQ(replies[1][20] & 0x20, 0);
    EXPECT_EQ(replies[0][34], 0) << "echo reply type";

    // A lone fragment expires without an answer.
    EXPECT_TRUE(ip.handle(pieces[0], 2000).empty());
    // The fragment at 2000 starts a new reassembly; the second arrives after the timeout, so it
    // finds nothing to complete and no reply is sent.
    EXPECT_TRUE(ip.handle(pieces[1], 2000 + IpResponder::kReassemblyTimeoutUs + 1).empty());
}

}  // namespace
}  // namespace corvex::sim
