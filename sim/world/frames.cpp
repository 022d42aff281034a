/*
 * Byte-level helpers for 802.11 frames. `Writer` appends little-endian fields, MAC addresses,
 * information elements and MAC headers to a buffer, and its calls chain. `parse` and
 * `parseElements` read a header and the elements of a body back into plain structs, ignoring
 * element ids they do not know. The rate helpers set, clear and intersect rate lists.
 * `fromEthernet` and `toEthernet` convert between Ethernet frames and 802.11 frame bodies:
 * EtherType frames gain or lose a SNAP header, and 802.3 length frames keep their own LLC header.
 */
#include "sim/world/frames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corvex::sim::dot11 {

namespace {
constexpr std::uint8_t kSnapHeader[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr std::size_t kEthernetHeaderBytes = 14;
constexpr std::uint16_t kMinEtherType = 0x0600;
constexpr std::size_t kMakerNameBytes = 16;
}  // namespace

// Every writer method returns *this for chaining, and the bytes build up in b_ until they are
// taken.
Writer& Writer::u8(std::uint8_t v) {
    b_.push_back(v);
    return *this;
}
Writer& Writer::u16(std::uint16_t v) {
    appendLe16(b_, v);
    return *this;
}
Writer& Writer::u32(std::uint32_t v) {
    appendLe32(b_, v);
    return *this;
}
Writer& Writer::u64(std::uint64_t v) {
    appendLe64(b_, v);
    return *this;
}
Writer& Writer::mac(const MacAddress& m) {
    b_.insert(b_.end(), m.begin(), m.end());
    return *this;
}
Writer& Writer::bytes(std::span<const std::uint8_t> b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
}
// The one-byte length caps a body: a 300-byte body is written as length 255 followed by its first
// 255 bytes.
Writer& Writer::element(std::uint8_t id, std::span<const std::uint8_t> body) {
    u8(id).u8(static_cast<std::uint8_t>(std::min<std::size_t>(body.size(), 255)));
    return bytes(body.first(std::min<std::size_t>(body.size(), 255)));
}
Writer& Writer::ssid(const std::string& s) {
    // An SSID longer than 32 bytes is cut to 32.
    std::size_t n = std::min<std::size_t>(s.size(), 32);
    return element(kIeSsid, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), n));
}
Writer& Writer::rates(const std::vector<std::uint8_t>& rates) {
    // The supported-rates element carries at most eight rates.
    std::size_t n = std::min<std::size_t>(rates.size(), 8);
    return element(kIeRates, std::span(rates.data(), n));
}
Writer& Writer::header(const Header& h) {
    // Frame control byte 0 holds protocol version 0 in bits 0–1, the type in bits 2–3 and the
    // subtype in bits 4–7: type 0 with subtype 8 gives 0x80.
    u8(static_cast<std::uint8_t>((h.subtype << 4) | (h.type << 2)));
    u8(h.flags);
    u16(h.duration);
    mac(h.addr1);
    // Control frames end after addr1, ten bytes for an ack, which matches the check in parse.
    if (h.type == kTypeControl)
        return *this;
    mac(h.addr2);
    mac(h.addr3);
    // The sequence number fills the upper 12 bits and the fragment number is 0.
    return u16(static_cast<std::uint16_t>((h.sequence & 0x0FFF) << 4));
}

bool isGroup(const MacAddress& m) {
    // The group bit is the lowest bit of the first octet.
    return (m[0] & 0x01) != 0;
}
bool isBroadcast(const MacAddress& m) {
    return m == kBroadcast;
}

std::string formatMac(const MacAddress& m) {
    // 17 characters plus the terminator fit in 18.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return buf;
}

// Colons and dashes may appear anywhere and in any number, so "00:11:22:33:44:55",
// "0011-2233-4455" and "001122334455" all parse. Any other character, or any count of hex digits
// other than 12, gives no value.
std::optional<MacAddress> parseMac(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ':' && c != '-') {
            return std::nullopt;
        }
    }
    if (digits.size() != 12)
        return std::nullopt;
    MacAddress m{};
    for (std::size_t i = 0; i < 6; ++i)
        m[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return m;
}

std::optional<Frame> parse(std::span<const std::uint8_t> mpdu) {
    // Frames shorter than an ack are rejected. For a control frame everything after addr1 becomes
    // the body.
    if (mpdu.size() < kAckFrameBytes)
        return std::nullopt;
    Frame f;
    f.header.type = static_cast<std::uint8_t>((mpdu[0] >> 2) & 3);
    f.header.subtype = static_cast<std::uint8_t>(mpdu[0] >> 4);
    f.header.flags = mpdu[1];
    f.header.duration = loadLe16OrZero(mpdu, 2);
    std::copy_n(mpdu.begin() + 4, 6, f.header.addr1.begin());
    if (f.header.type == kTypeControl) {
        f.body = mpdu.subspan(kAckFrameBytes);
        return f;
    }
    // Other frame types need the full header up to the sequence field.
    if (mpdu.size() < kHeaderBytes)
        return std::nullopt;
    std::copy_n(mpdu.begin() + 10, 6, f.header.addr2.begin());
    std::copy_n(mpdu.begin() + 16, 6, f.header.addr3.begin());
    // The shift drops the fragment number.
    f.header.sequence = static_cast<std::uint16_t>(loadLe16OrZero(mpdu, 22) >> 4);
    f.body = mpdu.subspan(kHeaderBytes);
    return f;
}

Elements parseElements(std::span<const std::uint8_t> body, std::size_t offset) {
    Elements e;
    std::size_t pos = offset;
    // Elements are walked as id, length, value. A truncated element stops the walk and keeps what
    // was read before it, and a repeated id overwrites the earlier value.
    while (pos + 2 <= body.size()) {
        std::uint8_t id = body[pos];
        std::size_t len = body[pos + 1];
        if (pos + 2 + len > body.size())
            break;
        auto v = body.subspan(pos + 2, len);
        switch (id) {
            case kIeSsid:
                e.ssid = std::string(v.begin(), v.end());
                break;
            case kIeRates:
                e.rates.assign(v.begin(), v.end());
                break;
            case kIeDsParameter:
                if (len >= 1)
                    e.channel = v[0];
                break;
            // The TIM element holds the DTIM count in byte 0 and the period in byte 1, so both are
            // read only when both bytes are present.
            case kIeTim:
                if (len >= 2)
                    e.dtimPeriod = v[1];
                if (len >= 2)
                    e.dtimCount = v[0];
                break;
            case kIeIbssParameter:
                if (len >= 2)
                    e.atimWindow = loadLe16OrZero(v, 0);
                break;
            case kIeChallenge:
                e.challenge = std::vector<std::uint8_t>(v.begin(), v.end());
                break;
            case kIeVendor:
                // The vendor element needs 3 OUI bytes, 1 type byte, 1 flag byte, a 16-byte name
                // and 4 IP bytes, at least 25 bytes, and must match the maker OUI and type. The
                // name ends at its first zero byte.
                if (len >= 4 + 1 + kMakerNameBytes + 4 &&
                    std::equal(kMakerOui.begin(), kMakerOui.end(), v.begin()) &&
                    v[3] == kMakerElementType) {
                    MakerInfo m;
                    m.flags = v[4];
                    auto name = v.subspan(5, kMakerNameBytes);
                    auto end = std::find(name.begin(), name.end(), 0);
                    m.name.assign(name.begin(), end);
                    std::copy_n(v.begin() + 5 + kMakerNameBytes, 4, m.ip.begin());
                    e.maker = m;
                }
                break;
            default:
                break;
        }
        pos += 2 + len;
    }
    return e;
}

// Rates listed as basic get the 0x80 bit: rate 2 becomes 0x82.
std::vector<std::uint8_t> flagRates(const std::vector<std::uint8_t>& rates,
                                    const std::vector<std::uint8_t>& basic) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : rates) {
        bool isBasic = std::find(basic.begin(), basic.end(), r) != basic.end();
        out.push_back(static_cast<std::uint8_t>(r | (isBasic ? 0x80 : 0)));
    }
    return out;
}

// Clearing 0x80 undoes flagRates.
std::vector<std::uint8_t> unflagRates(const std::vector<std::uint8_t>& rates) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : rates)
        out.push_back(static_cast<std::uint8_t>(r & 0x7F));
    return out;
}

// The result keeps the order of a, and repeats in a stay repeated.
std::vector<std::uint8_t> commonRates(const std::vector<std::uint8_t>& a,
                                      const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : a) {
        if (std::find(b.begin(), b.end(), r) != b.end())
            out.push_back(r);
    }
    return out;
}

std::vector<std::uint8_t> makerElement(const MakerInfo& info) {
    Writer w;
    w.bytes(kMakerOui).u8(kMakerElementType).u8(info.flags);
    std::array<std::uint8_t, kMakerNameBytes> name{};
    // The name is cut or zero-padded to exactly 16 bytes, the fixed size parseElements reads back.
    std::copy_n(info.name.begin(), std::min(info.name.size(), kMakerNameBytes), name.begin());
    w.bytes(name).bytes(info.ip);
    return w.take();
}

std::vector<std::uint8_t> ack(const MacAddress& receiver) {
    Header h;
    h.type = kTypeControl;
    h.subtype = kAck;
    h.addr1 = receiver;
    Writer w;
    w.header(h);
    return w.take();
}

std::optional<EthernetFrame> fromEthernet(std::span<const std::uint8_t> frame) {
    if (frame.size() < kEthernetHeaderBytes)
        return std::nullopt;
    EthernetFrame e;
    std::copy_n(frame.begin(), 6, e.destination.begin());
    std::copy_n(frame.begin() + 6, 6, e.source.begin());
    std::uint16_t typeOrLength = static_cast<std::uint16_t>((frame[12] << 8) | frame[13]);
    auto payload = frame.subspan(kEthernetHeaderBytes);
    // A value of 0x0600 or more is an EtherType: the body becomes the SNAP header, the two type
    // bytes, then the payload.
    if (typeOrLength >= kMinEtherType) {
        e.body.reserve(kSnapBytes + payload.size());
        e.body.assign(std::begin(kSnapHeader), std::end(kSnapHeader));
        e.body.push_back(frame[12]);
        e.body.push_back(frame[13]);
        e.body.insert(e.body.end(), payload.begin(), payload.end());
    } else {
        // 802.3 length frame: the payload already starts with its LLC header;
        // padding after the stated length is not sent.
        std::size_t n = std::min<std::size_t>(typeOrLength, payload.size());
        e.body.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return e;
}

std::vector<std::uint8_t> toEthernet(const MacAddress& destination, const MacAddress& source,
                                     std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out;
    out.reserve(kEthernetHeaderBytes + body.size());
    out.assign(destination.begin(), destination.end());
    out.insert(out.end(), source.begin(), source.end());
    // A body starting with the SNAP header loses those six bytes, and its next two bytes become
    // the Ethernet type. Any other body is written as an 802.3 frame whose length field is the
    // body size.
    if (body.size() >= kSnapBytes &&
        std::equal(std::begin(kSnapHeader), std::end(kSnapHeader), body.begin())) {
        out.insert(out.end(), body.begin() + 6, body.end());
    } else {
        out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace corvex::sim::dot11
