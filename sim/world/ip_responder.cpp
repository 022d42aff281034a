/*
 * Answers ARP requests for the node's IPv4 address and ICMP echo requests sent to it, taking one
 * Ethernet frame and returning zero or more Ethernet frames. handle checks the destination MAC and
 * EtherType, then passes the frame to answerArp or answerIp. answerIp checks the IPv4 header and
 * either passes a whole datagram to answerIcmp or stores a fragment in partial_ until the datagram
 * is complete. answerIcmp turns the request into an echo reply and splits it into fragments that
 * fit the MTU. Fragment state in partial_ persists between calls and expires against the caller's
 * time.
 */
#include "sim/world/ip_responder.h"

#include <algorithm>

namespace corvex::sim {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeArp = 0x0806;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kMinEthernetFrame = 60;
constexpr std::size_t kArpBytes = 28;
constexpr std::size_t kIpHeaderMin = 20;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::uint8_t kIcmpEchoRequest = 8;
constexpr std::uint8_t kIcmpEchoReply = 0;
constexpr std::uint8_t kReplyTtl = 64;
constexpr std::uint16_t kMoreFragments = 0x2000;
constexpr std::uint16_t kFragmentOffsetMask = 0x1FFF;

// Reads a big-endian 16-bit field; the caller must already have checked that off + 1 is in range.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t off) {
    return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}
void putBe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
    b[off] = static_cast<std::uint8_t>(v >> 8);
    b[off + 1] = static_cast<std::uint8_t>(v);
}

// Builds an Ethernet II frame without FCS and zero-pads it to the 60-byte minimum: a 28-byte ARP
// reply gives 14 + 28 = 42 bytes plus 18 zeros.
std::vector<std::uint8_t> ethernet(const MacAddress& to, const MacAddress& from, std::uint16_t type,
                                   std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> f(to.begin(), to.end());
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(static_cast<std::uint8_t>(type >> 8));
    f.push_back(static_cast<std::uint8_t>(type));
    f.insert(f.end(), payload.begin(), payload.end());
    if (f.size() < kMinEthernetFrame)
        f.resize(kMinEthernetFrame, 0);
    return f;
}

}  // namespace

// Sums big-endian words, treats an odd last byte as a high byte with a zero low byte, folds the
// carries back into 16 bits and complements. Run over data that already holds its checksum, the
// result is 0 when the checksum is right, which is how the input is verified here.
std::uint16_t internetChecksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        sum += (data[i] << 8) | data[i + 1];
    if (data.size() & 1)
        sum += data.back() << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::vector<std::uint8_t>> IpResponder::handle(std::span<const std::uint8_t> frame,
                                                           Micros now) {
    if (frame.size() < kEthernetHeader)
        return {};
    MacAddress dest;
    std::copy_n(frame.begin(), 6, dest.begin());
    bool broadcast =
        std::all_of(dest.begin(), dest.end(), [](std::uint8_t b) { return b == 0xFF; });
    std::uint16_t type = be16(frame, 12);
    // ARP is taken broadcast or unicast to us, IPv4 only when unicast to our MAC, so broadcast
    // pings get no answer.
    if (type == kEtherTypeArp && (broadcast || dest == mac_))
        return answerArp(frame);
    if (type == kEtherTypeIpv4 && dest == mac_)
        return answerIp(frame, now);
    return {};
}

std::vector<std::vector<std::uint8_t>> IpResponder::answerArp(std::span<const std::uint8_t> frame) {
    auto arp = frame.subspan(kEthernetHeader);
    if (arp.size() < kArpBytes)
        return {};
    // Ethernet/IPv4 requests for our address only.
    if (be16(arp, 0) != 1 || be16(arp, 2) != kEtherTypeIpv4 || arp[4] != 6 || arp[5] != 4 ||
        be16(arp, 6) != 1)
        return {};
    // The target protocol address is at byte 24, after hardware type, protocol type, the two
    // lengths, the opcode, sender MAC (8) and sender IP (14).
    if (!std::equal(ip_.begin(), ip_.end(), arp.begin() + 24))
        return {};
    MacAddress asker;
    std::copy_n(arp.begin() + 8, 6, asker.begin());
    // The reply keeps the request's first 28 bytes, sets the opcode to 2, puts our MAC and IP in
    // the sender fields and moves the requester's sender fields into the target fields.
    std::vector<std::uint8_t> reply(arp.begin(), arp.begin() + kArpBytes);
    putBe16(reply, 6, 2);
    std::copy(mac_.begin(), mac_.end(), reply.begin() + 8);
    std::copy(ip_.begin(), ip_.end(), reply.begin() + 14);
    std::copy_n(arp.begin() + 8, 10, reply.begin() + 18);  // requester's MAC and IP
    return {ethernet(asker, mac_, kEtherTypeArp, reply)};
}

std::vector<std::vector<std::uint8_t>> IpResponder::answerIp(std::span<const std::uint8_t> frame,
                                                             Micros now) {
    auto ip = frame.subspan(kEthernetHeader);
    if (ip.size() < kIpHeaderMin || (ip[0] >> 4) != 4)
        return {};
    // IHL counts 32-bit words, so 0x45 gives 20 bytes; bytes past totalLen, such as Ethernet
    // padding, are left out of payload.
    std::size_t headerLen = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    std::size_t totalLen = be16(ip, 2);
    if (headerLen < kIpHeaderMin || totalLen < headerLen || totalLen > ip.size())
        return {};
    if (internetChecksum(ip.first(headerLen)) != 0)
        return {};
    if (!std::equal(ip_.begin(), ip_.end(), ip.begin() + 16))
        return {};
    if (ip[9] != kProtocolIcmp)
        return {};
    MacAddress from;
    std::copy_n(frame.begin() + 6, 6, from.begin());
    Ipv4Address peer;
    std::copy_n(ip.begin() + 12, 4, peer.begin());
    auto payload = ip.subspan(headerLen, totalLen - headerLen);

    // Bit 0x2000 flags more fragments and the low 13 bits give the offset in 8-byte units: 0x20B9
    // means more follow and this piece starts at 185 * 8 = 1480.
    std::uint16_t fragment = be16(ip, 6);
    bool more = (fragment & kMoreFragments) != 0;
    std::size_t offset = static_cast<std::size_t>(fragment & kFragmentOffsetMask) * 8;
    if (!more && offset == 0)
        return answerIcmp(from, peer, payload);

    // A fragment: keep it until the datagram is whole.
    for (auto it = partial_.begin(); it != partial_.end();) {
        it = (now - it->second.started > kReassemblyTimeoutUs) ? partial_.erase(it) : std::next(it);
    }
    std::uint32_t src =
        (static_cast<std::uint32_t>(peer[0]) << 24) | (peer[1] << 16) | (peer[2] << 8) | peer[3];
    // Fragments belong together when they share source address and IP identification.
    auto key = std::make_pair(src, be16(ip, 4));
    if (!partial_.count(key) && partial_.size() >= kMaxPartialDatagrams)
        return {};
    if (offset + payload.size() > kMaxDatagramBytes) {
        partial_.erase(key);
        return {};
    }
    // A repeated offset replaces the earlier piece; the total length is known only once the piece
    // without the more-fragments bit has come.
    Partial& p = partial_[key];
    if (p.pieces.empty())
        p.started = now;
    p.pieces[offset].assign(payload.begin(), payload.end());
    if (!more)
        p.totalLength = offset + payload.size();
    if (p.totalLength == 0)
        return {};
    std::vector<std::uint8_t> whole;
    // The map visits pieces in offset order; each must start at or before the end gathered so far,
    // otherwise a hole remains and the datagram waits. Pieces at 0 (1480 bytes) and 1480 (520
    // bytes) give 2000 bytes.
    for (auto& [off, bytes] : p.pieces) {
        if (off > whole.size())
            return {};  // a hole remains
        if (off + bytes.size() > whole.size()) {
            whole.resize(off + bytes.size());
            std::copy(bytes.begin(), bytes.end(), whole.begin() + static_cast<std::ptrdiff_t>(off));
        }
    }
    if (whole.size() < p.totalLength)
        return {};
    // Trims anything past the announced length and frees the slot before answering.
    whole.resize(p.totalLength);
    partial_.erase(key);
    return answerIcmp(from, peer, whole);
}

std::vector<std::vector<std::uint8_t>> IpResponder::answerIcmp(const MacAddress& to,
                                                               const Ipv4Address& peer,
                                                               std::span<const std::uint8_t> icmp) {
    // The ICMP checksum covers the whole message, so a valid request sums to 0.
    if (icmp.size() < 8 || icmp[0] != kIcmpEchoRequest || internetChecksum(icmp) != 0)
        return {};
    std::vector<std::uint8_t> reply(icmp.begin(), icmp.end());
    reply[0] = kIcmpEchoReply;
    // The checksum field must be zero while the new sum is computed.
    reply[2] = reply[3] = 0;
    putBe16(reply, 2, internetChecksum(reply));
    ++echoes_;

    // Every fragment of one reply carries this identification; the counter wraps after 65535.
    std::uint16_t id = nextId_++;
    std::vector<std::vector<std::uint8_t>> out;
    // Each fragment's payload is a multiple of 8 so the next offset can be expressed: (1500 - 20)
    // / 8 * 8 = 1480. A 3000-byte reply goes out as 1480, 1480 and 40 bytes at offsets 0, 185 and
    // 370.
    const std::size_t maxPiece = (kMtu - kIpHeaderMin) / 8 * 8;
    for (std::size_t off = 0; off < reply.size() || off == 0; off += maxPiece) {
        std::size_t n = std::min(maxPiece, reply.size() - off);
        bool more = off + n < reply.size();
        std::vector<std::uint8_t> ip(kIpHeaderMin, 0);
        ip[0] = 0x45;
        putBe16(ip, 2, static_cast<std::uint16_t>(kIpHeaderMin + n));
        putBe16(ip, 4, id);
        putBe16(ip, 6, static_cast<std::uint16_t>((more ? kMoreFragments : 0) | (off / 8)));
        ip[8] = kReplyTtl;
        ip[9] = kProtocolIcmp;
        std::copy(ip_.begin(), ip_.end(), ip.begin() + 12);
        std::copy(peer.begin(), peer.end(), ip.begin() + 16);
        // The header checksum is computed while its field is still zero.
        putBe16(ip, 10, internetChecksum(ip));
        ip.insert(ip.end(), reply.begin() + static_cast<std::ptrdiff_t>(off),
                  reply.begin() + static_cast<std::ptrdiff_t>(off + n));
        out.push_back(ethernet(to, mac_, kEtherTypeIpv4, ip));
        if (!more)
            break;
    }
    return out;
}

}  // namespace corvex::sim
