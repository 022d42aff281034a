/*
 * A small IPv4 ping client bound to one adapter through the NDIS host. start() asks the adapter
 * for its MAC address, derives a link-local source address from it, widens the packet filter and
 * binds. Each echo() becomes a Pending entry with a timeout timer. proceed() sends it once the
 * address and the target's MAC are known, asking by ARP otherwise, and finish() removes it and
 * schedules the caller's Done on the clock. Received frames pass through frameReceived into ARP
 * handling, which answers, learns neighbours and releases waiting echoes, and into IP handling,
 * which matches replies, reassembling fragmented ones by byte count.
 */
#include "platform/ndishost/echo_binding.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corvex::ndishost {
namespace {

constexpr std::size_t kEthernetHeader = 14;
// ethernet() pads any shorter frame with zeros up to this size.
constexpr std::size_t kMinFrameBytes = 60;  // without the frame check sequence
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kArpBytes = 28;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeArp = 0x0806;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::uint8_t kIcmpEchoReply = 0;
constexpr std::uint8_t kIcmpEchoRequest = 8;
constexpr std::uint16_t kArpRequest = 1;
constexpr std::uint16_t kArpReply = 2;
constexpr std::uint16_t kMoreFragments = 0x2000;
constexpr std::uint8_t kTtl = 64;
// A reply whose pieces stop coming is forgotten after this.
constexpr Micros kReassemblyUs = 30'000'000;
// The largest piece of a fragmented datagram: what fits the MTU, in 8-byte units.
constexpr std::size_t kFragmentBytes = (EchoBinding::kMtu - kIpHeader) / 8 * 8;

const EchoBinding::Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Reads network (big-endian) order. Like take(), it does no bounds check, so callers test the size
// first.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void putBe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

template <std::size_t N>
std::array<std::uint8_t, N> take(std::span<const std::uint8_t> b, std::size_t at) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

template <std::size_t N>
void put(std::vector<std::uint8_t>& b, std::size_t at, const std::array<std::uint8_t, N>& v) {
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The frame is the header plus the payload, zero-padded to at least 60 bytes. An ARP frame, for
// example, needs 14 + 28 = 42 bytes and is padded to 60.
std::vector<std::uint8_t> ethernet(const EchoBinding::Mac& to, const EchoBinding::Mac& from,
                                   std::uint16_t type, std::size_t payload) {
    std::vector<std::uint8_t> f(std::max(kEthernetHeader + payload, kMinFrameBytes), 0);
    put(f, 0, to);
    put(f, 6, from);
    putBe16(f, 12, type);
    return f;
}

// ARP for Ethernet and IPv4: hardware type 1, protocol 0x0800, address lengths 6 and 4, then
// operation, sender MAC and IP, target MAC and IP.
std::vector<std::uint8_t> arpFrame(std::uint16_t op, const EchoBinding::Mac& ethTo,
                                   const EchoBinding::Mac& sha, const EchoBinding::Ipv4& spa,
                                   const EchoBinding::Mac& tha, const EchoBinding::Ipv4& tpa) {
    std::vector<std::uint8_t> f = ethernet(ethTo, sha, kEtherTypeArp, kArpBytes);
    const std::size_t a = kEthernetHeader;
    putBe16(f, a, 1);  // Ethernet
    putBe16(f, a + 2, kEtherTypeIpv4);
    f[a + 4] = 6;
    f[a + 5] = 4;
    putBe16(f, a + 6, op);
    put(f, a + 8, sha);
    put(f, a + 14, spa);
    put(f, a + 18, tha);
    put(f, a + 24, tpa);
    return f;
}

// Copied in host byte order, as an NDIS set request carries a ULONG.
std::vector<std::uint8_t> ulongBytes(ndis::ULONG value) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

}  // namespace

// The ones' complement sum of big-endian 16-bit words, with an odd last byte taken as the high
// half, carries folded back and the result inverted. For bytes 45 00 it gives ~0x4500 = 0xBAFF.
// Summing a block that already holds its checksum yields 0, which ipReceived tests for.
std::uint16_t internetChecksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    }
    if (i < data.size()) {
        sum += static_cast<std::uint32_t>(data[i] << 8);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

EchoBinding::Ipv4 EchoBinding::sourceAddressFor(const Mac& mac) {
    // The third byte is 1..254, so it is never 0 or 255. A MAC ending FF:07 gives 255 % 254 + 1 =
    // 2, so 169.254.2.7.
    return Ipv4{169, 254, static_cast<std::uint8_t>(1 + mac[4] % 254), mac[5]};
}

EchoBinding::EchoBinding(NdisHost& host, AdapterId adapter, Clock& clock)
    : host_(host), adapter_(adapter), clock_(clock) {}

// stop() finishes every pending echo as NotRunning. Callbacks that outlive this object hold only a
// weak_ptr to alive_ and return once it has expired.
EchoBinding::~EchoBinding() {
    stop();
    *alive_ = false;
}

void EchoBinding::start(HostLogFn log) {
    log_ = std::move(log);
    std::weak_ptr<bool> alive = alive_;
    auto say = [this](std::string_view line) {
        if (log_) {
            log_(line);
        }
    };
    host_.query(
        adapter_, ndis::OID_802_3_CURRENT_ADDRESS, std::vector<std::uint8_t>(6, 0),
        [this, alive, say](const RequestResult& r) {
            // The reply may arrive after this object is gone; the weak pointer guards this.
            if (alive.expired()) {
                return;
            }
            if (r.status != ndis::NDIS_STATUS_SUCCESS || r.buffer.size() < 6) {
                say(fmt::format("echo: the adapter did not tell its address (0x{:08X})", r.status));
                failed_ = true;
                // finish() erases the entry, so the loop ends once every pending echo has been
                // answered.
                while (!pending_.empty()) {
                    finish(pending_.begin()->first, Outcome::NotRunning, 0);
                }
                return;
            }
            addressKnown(take<6>(r.buffer, 0));
        });
    // Directed frames and broadcasts (ARP) must come in; whatever else the
    // adapter takes (the system's interface may want more) stays.
    const ndis::ULONG filter = host_.packetFilter(adapter_).value_or(0);
    const ndis::ULONG wanted =
        filter | ndis::NDIS_PACKET_TYPE_DIRECTED | ndis::NDIS_PACKET_TYPE_BROADCAST;
    if (wanted != filter || !host_.packetFilter(adapter_)) {
        host_.set(adapter_, ndis::OID_GEN_CURRENT_PACKET_FILTER, ulongBytes(wanted),
                  [alive, say](const RequestResult& s) {
                      if (!alive.expired() && s.status != ndis::NDIS_STATUS_SUCCESS) {
                          say(fmt::format("echo: the adapter refused the packet filter (0x{:08X})",
                                          s.status));
                      }
                  });
    }
    // Binding comes last; until bound_ is set, echo() finishes at once with NotRunning.
    host_.bind(this);
    bound_ = true;
}

void EchoBinding::stop() {
    if (bound_) {
        host_.unbind(this);
        bound_ = false;
    }
    // From now on every new echo() is answered NotRunning.
    failed_ = true;
    while (!pending_.empty()) {
        finish(pending_.begin()->first, Outcome::NotRunning, 0);
    }
}

// mac_ and source_ are set together here. frameReceived requires mac_, so the handlers after it
// may dereference source_.
void EchoBinding::addressKnown(const Mac& mac) {
    mac_ = mac;
    source_ = sourceAddressFor(mac);
    if (log_) {
        log_(fmt::format("echo: speaking as {}.{}.{}.{}", (*source_)[0], (*source_)[1],
                         (*source_)[2], (*source_)[3]));
    }
    // The keys are collected first so that the map is not being walked while proceed works on its
    // entries.
    std::vector<std::uint64_t> keys;
    for (const auto& [key, p] : pending_) {
        keys.push_back(key);
    }
    for (const std::uint64_t key : keys) {
        proceed(key);
    }
}

void EchoBinding::echo(const Ipv4& to, std::size_t payloadBytes, std::uint16_t sequence,
                       std::uint32_t timeoutMs, Done done) {
    // Keys and identifiers both increase per call, so two echoes with the same sequence number
    // still differ in their identifier.
    const std::uint64_t key = nextKey_++;
    Pending p;
    p.to = to;
    p.payloadBytes = std::min(payloadBytes, kMaxPayloadBytes);
    p.identifier = nextIdentifier_++;
    p.sequence = sequence;
    p.done = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    // Milliseconds become microseconds: 1000 ms becomes 1,000,000. The timer exists before the
    // NotRunning check below, so finish cancels it on that path as well.
    p.timer = clock_.schedule(Micros{timeoutMs} * 1000, [this, alive, key] {
        if (!alive.expired()) {
            finish(key, Outcome::TimedOut, 0);
        }
    });
    pending_.emplace(key, std::move(p));
    if (failed_ || !bound_) {
        finish(key, Outcome::NotRunning, 0);
        return;
    }
    proceed(key);
}

void EchoBinding::proceed(std::uint64_t key) {
    auto it = pending_.find(key);
    // A set sentAt means the request has already gone out; an echo is sent at most once and is
    // never resent.
    if (it == pending_.end() || !source_ || it->second.sentAt) {
        return;  // answered, or waiting for the adapter's address
    }
    if (auto mac = neighbour(it->second.to)) {
        sendEcho(it->second, *mac);
    } else {
        askFor(it->second.to);
    }
}

std::optional<EchoBinding::Mac> EchoBinding::neighbour(const Ipv4& ip) const {
    auto it = neighbours_.find(ip);
    // An entry counts as gone from the moment its expiry time is reached.
    if (it == neighbours_.end() || it->second.expires <= clock_.now()) {
        return std::nullopt;
    }
    return it->second.mac;
}

void EchoBinding::askFor(const Ipv4& ip) {
    const Micros now = clock_.now();
    auto asked = arpAskedAt_.find(ip);
    // Rate-limited per address: repeated proceed calls for one target within kArpRetryUs send no
    // new request.
    if (asked != arpAskedAt_.end() && now - asked->second < kArpRetryUs) {
        return;
    }
    arpAskedAt_[ip] = now;
    ++arpRequests_;
    // Broadcast, with the target hardware address left as zeros.
    sendFrame(arpFrame(kArpRequest, kBroadcast, *mac_, *source_, Mac{}, ip));
}

void EchoBinding::sendEcho(Pending& p, const Mac& to) {
    // The ICMP message: header, then a payload of counting bytes.
    std::vector<std::uint8_t> icmp(kIcmpHeader + p.payloadBytes, 0);
    icmp[0] = kIcmpEchoRequest;
    putBe16(icmp, 4, p.identifier);
    putBe16(icmp, 6, p.sequence);
    for (std::size_t i = 0; i < p.payloadBytes; ++i) {
        icmp[kIcmpHeader + i] = static_cast<std::uint8_t>(i & 0xFF);
    }
    // The checksum is computed while its own field is still zero, then written at offset 2.
    putBe16(icmp, 2, internetChecksum(icmp));

    // In pieces of at most kFragmentBytes, each in a datagram of its own.
    const std::uint16_t id = nextIpId_++;
    // Stamped before any piece goes out, so a reply delivered during send already finds sentAt
    // set.
    p.sentAt = clock_.now();
    // With 1480-byte pieces, 3008 ICMP bytes go out as 1480, 1480 and 48 bytes at offsets 0, 185
    // and 370 (in 8-byte units), with more-fragments set on the first two.
    for (std::size_t offset = 0; offset < icmp.size(); offset += kFragmentBytes) {
        const std::size_t length = std::min(kFragmentBytes, icmp.size() - offset);
        const bool more = offset + length < icmp.size();
        std::vector<std::uint8_t> f = ethernet(to, *mac_, kEtherTypeIpv4, kIpHeader + length);
        std::vector<std::uint8_t> ip(kIpHeader, 0);
        // Version 4 with a 5-word (20-byte) header; no options are sent.
        ip[0] = 0x45;
        putBe16(ip, 2, static_cast<std::uint16_t>(kIpHeader + length));
        putBe16(ip, 4, id);
        putBe16(ip, 6, static_cast<std::uint16_t>((more ? kMoreFragments : 0) | (offset / 8)));
        ip[8] = kTtl;
        ip[9] = kProtocolIcmp;
        put(ip, 12, *source_);
        put(ip, 16, p.to);
        // Computed over the header while the checksum field is still zero.
        putBe16(ip, 10, internetChecksum(ip));
        std::copy(ip.begin(), ip.end(), f.begin() + kEthernetHeader);
        std::copy_n(icmp.begin() + static_cast<std::ptrdiff_t>(offset), length,
                    f.begin() + static_cast<std::ptrdiff_t>(kEthernetHeader + kIpHeader));
        sendFrame(std::move(f));
    }
}

void EchoBinding::sendFrame(std::vector<std::uint8_t> frame) {
    // Counts every frame handed to the host, whether or not the driver accepts it.
    ++framesSent_;
    // A frame the driver refuses is lost as on the air: the echo times out.
    host_.send(adapter_, std::move(frame), [](ndis::NDIS_STATUS) {});
}

// A key that is no longer pending is ignored, so a timeout racing a reply finishes the echo once
// only.
void EchoBinding::finish(std::uint64_t key, Outcome outcome, Micros roundTrip) {
    auto it = pending_.find(key);
    if (it == pending_.end()) {
        return;
    }
    clock_.cancel(it->second.timer);
    Done done = std::move(it->second.done);
    pending_.erase(it);
    // Never from inside the caller's echo() or the adapter's receive path:
    // the answer may start the caller's next request.
    clock_.schedule(0, [done = std::move(done), outcome, roundTrip] {
        if (done) {
            done(outcome, roundTrip);
        }
    });
}

void EchoBinding::frameReceived(AdapterId id, std::span<const std::uint8_t> frame) {
    if (id != adapter_ || !mac_ || frame.size() < kEthernetHeader) {
        return;
    }
    const Mac dest = take<6>(frame, 0);
    // Only frames addressed to this MAC or to broadcast go further, and IPv4 is taken only when it
    // is addressed to this MAC.
    if (dest != *mac_ && dest != kBroadcast) {
        return;
    }
    const std::uint16_t type = be16(frame, 12);
    const auto payload = frame.subspan(kEthernetHeader);
    if (type == kEtherTypeArp) {
        arpReceived(payload);
    } else if (type == kEtherTypeIpv4 && dest == *mac_) {
        ipReceived(payload);
    }
}

void EchoBinding::arpReceived(std::span<const std::uint8_t> arp) {
    // Only Ethernet/IPv4 ARP with 6-byte and 4-byte addresses is used.
    if (arp.size() < kArpBytes || be16(arp, 0) != 1 || be16(arp, 2) != kEtherTypeIpv4 ||
        arp[4] != 6 || arp[5] != 4) {
        return;
    }
    const std::uint16_t op = be16(arp, 6);
    const Mac sha = take<6>(arp, 8);
    const Ipv4 spa = take<4>(arp, 14);
    const Ipv4 tpa = take<4>(arp, 24);
    if (tpa != *source_) {
        return;  // about someone else: nothing learned
    }
    // The sender is learned only when the packet is aimed at this binding's address; the entry
    // lasts kArpLifetimeUs.
    neighbours_[spa] = Neighbour{sha, clock_.now() + kArpLifetimeUs};
    if (op == kArpRequest) {
        sendFrame(arpFrame(kArpReply, sha, *mac_, *source_, sha, spa));
    } else if (op != kArpReply) {
        return;
    }
    // Requests as well as replies release echoes waiting on this sender.
    std::vector<std::uint64_t> waiting;
    for (const auto& [key, p] : pending_) {
        if (p.to == spa && !p.sentAt) {
            waiting.push_back(key);
        }
    }
    for (const std::uint64_t key : waiting) {
        proceed(key);
    }
}

void EchoBinding::ipReceived(std::span<const std::uint8_t> ip) {
    if (ip.size() < kIpHeader || (ip[0] >> 4) != 4) {
        return;
    }
    const std::size_t headerLength = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    const std::size_t totalLength = be16(ip, 2);
    // The header must be at least 20 bytes and checksum to 0, the datagram must be ICMP addressed
    // to this binding, and the total length must fit in what arrived. Padding after the total
    // length is ignored.
    if (headerLength < kIpHeader || totalLength < headerLength || totalLength > ip.size() ||
        internetChecksum(ip.first(headerLength)) != 0 || ip[9] != kProtocolIcmp ||
        take<4>(ip, 16) != *source_) {
        return;
    }
    const Ipv4 from = take<4>(ip, 12);
    const auto body = ip.subspan(headerLength, totalLength - headerLength);
    const std::uint16_t fragment = be16(ip, 6);
    const std::size_t offset = static_cast<std::size_t>(fragment & 0x1FFF) * 8;
    const bool more = (fragment & kMoreFragments) != 0;
    if (offset == 0 && !more) {
        // A whole reply must also pass the ICMP checksum over its body.
        if (body.size() >= kIcmpHeader && internetChecksum(body) == 0) {
            icmpReplyReceived(from, body.first(kIcmpHeader));
        }
        return;
    }
    // A piece of a larger reply: counted until every byte is in.
    const Micros now = clock_.now();
    // Pieces older than 30 s are dropped before the new one is counted.
    std::erase_if(partial_,
                  [now](const auto& e) { return now - e.second.started > kReassemblyUs; });
    // Pieces belong together by sender and IP identification.
    const auto key = std::make_pair(from, be16(ip, 4));
    auto it = partial_.find(key);
    if (it == partial_.end()) {
        // When the table is full, the oldest partial reply gives way.
        if (partial_.size() >= kMaxPartialReplies) {
            partial_.erase(std::min_element(
                partial_.begin(), partial_.end(),
                [](const auto& a, const auto& b) { return a.second.started < b.second.started; }));
        }
        it = partial_.emplace(key, Partial{now, 0, std::nullopt, {}}).first;
    }
    Partial& part = it->second;
    // Completion is judged by byte count alone. For the three pieces above, received reaches 1480
    // + 1480 + 48 = 3008, and the last piece sets total to 370 * 8 + 48 = 3008.
    part.received += body.size();
    // Only the first 8 bytes are kept; they carry the identifier and sequence needed for matching.
    if (offset == 0 && body.size() >= kIcmpHeader) {
        part.head.assign(body.begin(), body.begin() + kIcmpHeader);
    }
    if (!more) {
        part.total = offset + body.size();
    }
    if (part.total && part.received >= *part.total && part.head.size() == kIcmpHeader) {
        const std::vector<std::uint8_t> head = std::move(part.head);
        partial_.erase(it);
        icmpReplyReceived(from, head);
    }
}

void EchoBinding::icmpReplyReceived(const Ipv4& from, std::span<const std::uint8_t> head) {
    // Echo reply means type 0 and code 0.
    if (head[0] != kIcmpEchoReply || head[1] != 0) {
        return;
    }
    const std::uint16_t identifier = be16(head, 4);
    const std::uint16_t sequence = be16(head, 6);
    for (const auto& [key, p] : pending_) {
        // A reply must match identifier, sequence and sender, and only an echo that was actually
        // sent can match; the first match is finished, with the time since sentAt.
        if (p.identifier == identifier && p.sequence == sequence && p.to == from && p.sentAt) {
            finish(key, Outcome::Replied, clock_.now() - *p.sentAt);
            return;
        }
    }
}

}  // namespace corvex::ndishost
