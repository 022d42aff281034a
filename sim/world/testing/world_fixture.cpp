/*
 * Builds raw Ethernet test frames (an ARP request and an ICMP echo request) and recognizes an echo
 * reply. Each packet is assembled byte by byte, checksummed with internetChecksum and wrapped by
 * ethernet() from the header.
 */
#include "sim/world/testing/world_fixture.h"

#include "sim/world/ip_responder.h"

namespace corvex::sim::testing {

std::vector<std::uint8_t> arpRequest(const MacAddress& from, Ipv4Address fromIp,
                                     Ipv4Address target) {
    // The fixed ARP header is followed by sender MAC and IP, a zeroed target MAC and the target
    // IP, 28 bytes in all, sent to broadcast with type 0x0806.
    std::vector<std::uint8_t> arp = {0, 1, 8, 0, 6, 4, 0, 1};
    arp.insert(arp.end(), from.begin(), from.end());
    arp.insert(arp.end(), fromIp.begin(), fromIp.end());
    arp.insert(arp.end(), 6, 0);
    arp.insert(arp.end(), target.begin(), target.end());
    return ethernet(dot11::kBroadcast, from, 0x0806, arp);
}

std::vector<std::uint8_t> pingRequest(const MacAddress& to, const MacAddress& from,
                                      Ipv4Address fromIp, Ipv4Address target, std::uint16_t seq,
                                      std::size_t dataBytes) {
    // An echo request with the checksum bytes zero, a fixed identifier and the sequence number
    // high byte first. Payload bytes count up from 0 and wrap at 256.
    std::vector<std::uint8_t> icmp = {8,
                                      0,
                                      0,
                                      0,
                                      0x12,
                                      0x34,
                                      static_cast<std::uint8_t>(seq >> 8),
                                      static_cast<std::uint8_t>(seq)};
    for (std::size_t i = 0; i < dataBytes; ++i)
        icmp.push_back(static_cast<std::uint8_t>(i));
    // The checksum is taken while its own field is still zero, over header and payload together.
    std::uint16_t c = internetChecksum(icmp);
    icmp[2] = static_cast<std::uint8_t>(c >> 8);
    icmp[3] = static_cast<std::uint8_t>(c);
    // A 20-byte IPv4 header with no options. Total length covers header and ICMP: 56 data bytes
    // give 20 + 8 + 56 = 84.
    std::vector<std::uint8_t> ip(20, 0);
    ip[0] = 0x45;
    std::size_t total = 20 + icmp.size();
    ip[2] = static_cast<std::uint8_t>(total >> 8);
    ip[3] = static_cast<std::uint8_t>(total);
    ip[4] = 0x42;
    ip[8] = 128;
    ip[9] = 1;
    std::copy(fromIp.begin(), fromIp.end(), ip.begin() + 12);
    std::copy(target.begin(), target.end(), ip.begin() + 16);
    // Computed before the ICMP bytes are appended, so it covers the header alone.
    std::uint16_t h = internetChecksum(ip);
    ip[10] = static_cast<std::uint8_t>(h >> 8);
    ip[11] = static_cast<std::uint8_t>(h);
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    return ethernet(to, from, 0x0800, ip);
}

bool isPingReply(const std::vector<std::uint8_t>& f, std::uint16_t seq) {
    // Requires at least an Ethernet header plus minimal IP and ICMP headers, and the IPv4 type.
    if (f.size() < 14 + 28 || f[12] != 0x08 || f[13] != 0x00)
        return false;
    const std::uint8_t* ip = f.data() + 14;
    // The ICMP header is found after the header length the packet states, counted in 32-bit words.
    std::size_t ihl = (ip[0] & 0x0F) * 4u;
    const std::uint8_t* icmp = ip + ihl;
    return ip[9] == 1 && icmp[0] == 0 && ((icmp[6] << 8) | icmp[7]) == seq;
}

}  // namespace corvex::sim::testing
