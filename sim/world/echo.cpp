/*
 * Builds and reads the echo-test frames, either as Ethernet frames with the echo EtherType or as
 * 802.3 length frames carrying an LLC TEST header, with the same 24-byte little-endian payload
 * header in both. `Reflector` plays the target: it parses a request, counts the requests it has
 * seen of the current test from that source, and builds a reply of the same payload size that
 * reuses the request's rate and retry setting. `Results` gathers the quality and strength samples
 * and the loss counts, and turns them into the result record image.
 */
#include "sim/world/echo.h"

#include <algorithm>

#include "contract/byte_order.h"
#include "contract/records_echo.h"
#include "sim/world/frames.h"

namespace corvex::sim::echo {

namespace {

constexpr std::uint8_t kMagic[4] = {'C', 'V', 'X', 'E'};
// TEST commands go to the null SAP, which every LLC station answers, from the
// LLC sublayer management SAP; the answer comes back the other way round.
constexpr std::uint8_t kNullSap = 0x00;
constexpr std::uint8_t kManagementSap = 0x02;
constexpr std::uint8_t kSapResponse = 0x01;
constexpr std::uint8_t kLlcTest = 0xF3;  // TEST with the poll/final bit
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kLlcHeader = 3;

}  // namespace

std::vector<std::uint8_t> build(const Message& m, std::size_t payloadBytes) {
    // The payload is never shorter than its header and never longer than the limit: a request of
    // 10 becomes 24 bytes and one of 2000 becomes 1497.
    std::size_t n = std::clamp(payloadBytes, kPayloadHeaderBytes, kMaxPayloadBytes);
    std::vector<std::uint8_t> p(n, 0);
    // Payload layout: magic at 0–3, op at 4, test id at 6, sequence at 8, target-received count at
    // 10, send time at 12–15, target address at 16–21, rate at 22, retry flag at 23.
    std::copy(std::begin(kMagic), std::end(kMagic), p.begin());
    storeLe16(p, 4, m.op);
    storeLe16(p, 6, m.testId);
    storeLe16(p, 8, m.sequence);
    storeLe16(p, 10, m.targetReceived);
    storeLe32(p, 12, m.sentAtUs);
    std::copy(m.target.begin(), m.target.end(), p.begin() + 16);
    p[22] = m.rate;
    p[23] = m.retries ? 1 : 0;
    // Each padding byte holds the low eight bits of its offset, so byte 300 holds 44.
    for (std::size_t i = kPayloadHeaderBytes; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(i);

    std::vector<std::uint8_t> f(m.destination.begin(), m.destination.end());
    f.insert(f.end(), m.source.begin(), m.source.end());
    if (m.generic) {
        // The 802.3 length counts the LLC header and the payload, stored big-endian: a 24-byte
        // payload gives 27.
        std::size_t length = kLlcHeader + n;
        f.push_back(static_cast<std::uint8_t>(length >> 8));
        f.push_back(static_cast<std::uint8_t>(length));
        bool reply = m.op == kOpReply;
        // A request goes from the management SAP to the null SAP. A reply reverses the SAPs and
        // sets the response bit in the source SAP, which is the pair that parse accepts for
        // replies.
        f.push_back(reply ? kManagementSap : kNullSap);
        f.push_back(reply ? static_cast<std::uint8_t>(kNullSap | kSapResponse) : kManagementSap);
        f.push_back(kLlcTest);
    } else {
        f.push_back(static_cast<std::uint8_t>(kEtherType >> 8));
        f.push_back(static_cast<std::uint8_t>(kEtherType & 0xFF));
    }
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

std::optional<Message> parse(std::span<const std::uint8_t> frame) {
    if (frame.size() < kEthernetHeader)
        return std::nullopt;
    Message m;
    std::copy_n(frame.begin(), 6, m.destination.begin());
    std::copy_n(frame.begin() + 6, 6, m.source.begin());
    std::uint16_t type = static_cast<std::uint16_t>((frame[12] << 8) | frame[13]);
    std::span<const std::uint8_t> p;
    // Only two forms are accepted: the echo EtherType, or a value below 0x0600 (a length) followed
    // by LLC TEST in the request or the reply SAP pairing. Every other frame yields no value.
    if (type == kEtherType) {
        p = frame.subspan(kEthernetHeader);
    } else if (type < 0x0600 && frame.size() >= kEthernetHeader + kLlcHeader &&
               frame[16] == kLlcTest &&
               ((frame[14] == kNullSap && frame[15] == kManagementSap) ||
                (frame[14] == kManagementSap && frame[15] == (kNullSap | kSapResponse)))) {
        m.generic = true;
        p = frame.subspan(kEthernetHeader + kLlcHeader);
    } else {
        return std::nullopt;
    }
    // Only the header bytes and the magic are checked, so the padding may hold anything.
    if (p.size() < kPayloadHeaderBytes ||
        !std::equal(std::begin(kMagic), std::end(kMagic), p.begin()))
        return std::nullopt;
    m.op = loadLe16(p, 4);
    m.testId = loadLe16(p, 6);
    m.sequence = loadLe16(p, 8);
    m.targetReceived = loadLe16(p, 10);
    m.sentAtUs = loadLe32(p, 12);
    std::copy_n(p.begin() + 16, 6, m.target.begin());
    m.rate = p[22];
    m.retries = p[23] != 0;
    return m;
}

std::optional<Reply> Reflector::reflect(std::span<const std::uint8_t> frame,
                                        const MacAddress& self) {
    auto m = parse(frame);
    // Only requests whose payload names this station as target are answered, and they must be sent
    // to its own address or to a group address.
    if (!m || m->op != kOpRequest || m->target != self)
        return std::nullopt;
    if (m->destination != self && !dot11::isGroup(m->destination))
        return std::nullopt;
    // A new source or test id resets the count, so the third request of one test from one source
    // gets a reply carrying 3.
    if (m->source != lastSource_ || m->testId != lastTest_) {
        lastSource_ = m->source;
        lastTest_ = m->testId;
        received_ = 0;
    }
    ++received_;
    Message reply = *m;
    reply.op = kOpReply;
    reply.targetReceived = received_;
    reply.destination = m->source;
    reply.source = self;
    // The reply's payload is the request's frame minus its Ethernet and any LLC header, so build
    // pads the reply to the same size.
    std::size_t payload = frame.size() - kEthernetHeader - (m->generic ? kLlcHeader : 0);
    return Reply{build(reply, payload), m->rate, m->retries};
}

void Results::addSample(std::uint16_t quality, std::uint16_t strength) {
    // The first sample seeds both min and max so the zero defaults cannot pin the minimum. The
    // totals are running sums over all replies.
    if (replies == 0) {
        minQuality = maxQuality = quality;
        minStrength = maxStrength = strength;
    } else {
        minQuality = std::min(minQuality, quality);
        maxQuality = std::max(maxQuality, quality);
        minStrength = std::min(minStrength, strength);
        maxStrength = std::max(maxStrength, strength);
    }
    totalQuality += quality;
    totalStrength += strength;
    ++replies;
}

// Copies each field into the EchoTestResult record layout and returns the record's bytes.
std::vector<std::uint8_t> Results::image() const {
    EchoTestResult r;
    r.setTestStatus(static_cast<std::uint16_t>(status));
    r.setPacketsSent(sent);
    r.setLostToTarget(lostToTarget);
    r.setLostToSource(lostToSource);
    r.setTotalRetries(totalRetries);
    r.setTotalTimeMicros(totalTimeUs);
    r.setMinQuality(minQuality);
    r.setMaxQuality(maxQuality);
    r.setTotalQuality(totalQuality);
    r.setMinStrength(minStrength);
    r.setMaxStrength(maxStrength);
    r.setTotalStrength(totalStrength);
    return {r.data(), r.data() + r.size()};
}

}  // namespace corvex::sim::echo
