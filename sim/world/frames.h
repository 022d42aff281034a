// 802.11 frames as they go over the air: MAC headers, management bodies with
// their information elements, data bodies with LLC/SNAP encapsulation, and
// the conversion between Ethernet frames (what the host sees) and 802.11
// data frames (what the radio sends).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contract/byte_order.h"
#include "sim/radio.h"

namespace corvex::sim::dot11 {

// Frame types and subtypes.
inline constexpr std::uint8_t kTypeManagement = 0;
inline constexpr std::uint8_t kTypeControl = 1;
inline constexpr std::uint8_t kTypeData = 2;

inline constexpr std::uint8_t kAssocRequest = 0;
inline constexpr std::uint8_t kAssocResponse = 1;
inline constexpr std::uint8_t kProbeRequest = 4;
inline constexpr std::uint8_t kProbeResponse = 5;
inline constexpr std::uint8_t kBeacon = 8;
inline constexpr std::uint8_t kDisassociation = 10;
inline constexpr std::uint8_t kAuthentication = 11;
inline constexpr std::uint8_t kDeauthentication = 12;
inline constexpr std::uint8_t kAck = 13;  // control
inline constexpr std::uint8_t kData = 0;  // data

// Frame control flags (second byte).
inline constexpr std::uint8_t kToDs = 0x01;
inline constexpr std::uint8_t kFromDs = 0x02;
inline constexpr std::uint8_t kRetry = 0x08;
inline constexpr std::uint8_t kProtected = 0x40;

// Capability information.
inline constexpr std::uint16_t kCapEss = 0x0001;
inline constexpr std::uint16_t kCapIbss = 0x0002;
inline constexpr std::uint16_t kCapPrivacy = 0x0010;
inline constexpr std::uint16_t kCapShortPreamble = 0x0020;

// Information elements.
inline constexpr std::uint8_t kIeSsid = 0;
inline constexpr std::uint8_t kIeRates = 1;
inline constexpr std::uint8_t kIeDsParameter = 3;
inline constexpr std::uint8_t kIeTim = 5;
inline constexpr std::uint8_t kIeIbssParameter = 6;
inline constexpr std::uint8_t kIeChallenge = 16;
inline constexpr std::uint8_t kIeVendor = 221;

// Authentication algorithms and status codes.
inline constexpr std::uint16_t kAuthOpen = 0;
inline constexpr std::uint16_t kAuthSharedKey = 1;
inline constexpr std::uint16_t kStatusSuccess = 0;
inline constexpr std::uint16_t kStatusUnspecified = 1;
inline constexpr std::uint16_t kStatusUnsupportedCapability = 10;
inline constexpr std::uint16_t kStatusUnsupportedAlgorithm = 13;
inline constexpr std::uint16_t kStatusChallengeFailure = 15;
inline constexpr std::uint16_t kStatusBasicRates = 18;
inline constexpr std::uint16_t kReasonLeaving = 3;
inline constexpr std::uint16_t kReasonNotAssociated = 7;
inline constexpr std::uint16_t kReasonDisassocLeaving = 8;

inline constexpr std::size_t kHeaderBytes = 24;
inline constexpr std::size_t kAckFrameBytes = 10;
inline constexpr std::size_t kFcsBytes = 4;
inline constexpr std::size_t kChallengeBytes = 128;
inline constexpr std::size_t kSnapBytes = 8;

inline constexpr MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The maker's element in beacons, probe responses and association responses:
// access point name, IP address and whether the cell is mixed (takes stations
// with and without WEP).
inline constexpr std::array<std::uint8_t, 3> kMakerOui{0x0A, 0xC0, 0x7E};
inline constexpr std::uint8_t kMakerElementType = 1;
inline constexpr std::uint8_t kMakerMixedCell = 0x01;

struct Header {
    std::uint8_t type = kTypeManagement;
    std::uint8_t subtype = 0;
    std::uint8_t flags = 0;
    std::uint16_t duration = 0;
    MacAddress addr1{};
    MacAddress addr2{};
    MacAddress addr3{};
    std::uint16_t sequence = 0;  // sequence number (0..4095); fragment number 0
};

struct MakerInfo {
    std::uint8_t flags = 0;
    std::string name;  // up to 16 bytes
    std::array<std::uint8_t, 4> ip{};
};

struct Elements {
    std::optional<std::string> ssid;
    std::vector<std::uint8_t> rates;       // with the basic-rate bit 0x80
    std::optional<std::uint16_t> channel;  // DS parameter set
    std::optional<std::uint16_t> atimWindow;
    std::optional<std::uint8_t> dtimCount;  // from the TIM element
    std::optional<std::uint8_t> dtimPeriod;
    std::optional<std::vector<std::uint8_t>> challenge;
    std::optional<MakerInfo> maker;
};

// Little-endian byte writer for frame construction.
class Writer {
  public:
    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& mac(const MacAddress& m);
    Writer& bytes(std::span<const std::uint8_t> b);
    Writer& element(std::uint8_t id, std::span<const std::uint8_t> body);
    Writer& ssid(const std::string& s);
    Writer& rates(const std::vector<std::uint8_t>& rates);  // already flagged
    Writer& header(const Header& h);
    // Room for `bytes` in all, so that a frame is built in one allocation.
    Writer& reserve(std::size_t bytes) {
        b_.reserve(bytes);
        return *this;
    }
    std::vector<std::uint8_t>& data() { return b_; }
    std::vector<std::uint8_t> take() { return std::move(b_); }

  private:
    std::vector<std::uint8_t> b_;
};

bool isGroup(const MacAddress& m);
bool isBroadcast(const MacAddress& m);
std::string formatMac(const MacAddress& m);
std::optional<MacAddress> parseMac(const std::string& text);

// A received MPDU split into its header and body (a view into the bytes).
struct Frame {
    Header header;
    std::span<const std::uint8_t> body;
};
std::optional<Frame> parse(std::span<const std::uint8_t> mpdu);

// Elements of a management body starting at `offset`; malformed trailing
// elements are ignored.
Elements parseElements(std::span<const std::uint8_t> body, std::size_t offset);

// Supported-rates element contents: every rate of `rates`, the members of
// `basic` flagged with 0x80.
std::vector<std::uint8_t> flagRates(const std::vector<std::uint8_t>& rates,
                                    const std::vector<std::uint8_t>& basic);
std::vector<std::uint8_t> unflagRates(const std::vector<std::uint8_t>& rates);
// The rates of `a` that `b` also has, in the order of `a`.
std::vector<std::uint8_t> commonRates(const std::vector<std::uint8_t>& a,
                                      const std::vector<std::uint8_t>& b);

std::vector<std::uint8_t> makerElement(const MakerInfo& info);

// The whole ACK frame (no FCS).
std::vector<std::uint8_t> ack(const MacAddress& receiver);

// Ethernet frame <-> 802.11 data body (LLC/SNAP for Ethernet II types,
// the LLC payload as it is for 802.3 length frames).
struct EthernetFrame {
    MacAddress destination{};
    MacAddress source{};
    std::vector<std::uint8_t> body;  // data body: SNAP header + payload, or LLC
};
std::optional<EthernetFrame> fromEthernet(std::span<const std::uint8_t> frame);
std::vector<std::uint8_t> toEthernet(const MacAddress& destination, const MacAddress& source,
                                     std::span<const std::uint8_t> body);

}  // namespace corvex::sim::dot11
