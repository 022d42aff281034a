// The echo test of the site survey, as frames and as a result record.
//
// The adapter sends numbered echo requests to a destination; whatever radio
// owns that address (an access point, an ad hoc peer, another adapter)
// answers each one from its firmware. Towards the maker's own access points
// the requests are frames of the maker's echo protocol (Ethernet type
// 0x88B5); towards other access points (request control bit 0x4000) they are
// 802.2 LLC TEST commands, which every 802.2 station answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "sim/radio.h"

namespace corvex::sim::echo {

inline constexpr std::uint16_t kEtherType = 0x88B5;
inline constexpr std::uint16_t kOpRequest = 1;
inline constexpr std::uint16_t kOpReply = 2;
inline constexpr std::size_t kPayloadHeaderBytes = 24;
inline constexpr std::size_t kMaxPayloadBytes = 1500 - 3;  // room for the LLC header
// Group address of multicast echo requests; the payload names the target.
inline constexpr MacAddress kMulticastAddress{0x0B, 0xC0, 0x7E, 0x00, 0x00, 0x01};

struct Message {
    bool generic = false;  // LLC TEST rather than the maker's protocol
    std::uint16_t op = 0;
    std::uint16_t testId = 0;
    std::uint16_t sequence = 0;
    std::uint16_t targetReceived = 0;  // requests of this test the target has seen
    std::uint32_t sentAtUs = 0;        // low 32 bits of the sender's clock
    std::uint8_t rate = 0;             // the target answers at this rate (0: its own choice)
    bool retries = true;               // ... and with or without retries
    MacAddress target{};
    MacAddress destination{};
    MacAddress source{};
};

// An Ethernet frame carrying an echo message, padded to `payloadBytes`.
std::vector<std::uint8_t> build(const Message& m, std::size_t payloadBytes);
// Reads an echo message from an Ethernet frame; no value for other frames.
std::optional<Message> parse(std::span<const std::uint8_t> frame);

// The reply a target sends, and how it sends it: at the rate and with the
// retry setting of the request, so that both directions test the same link.
struct Reply {
    std::vector<std::uint8_t> frame;
    std::uint8_t rate = 0;
    bool retries = true;
};

// The firmware side of a target: answers requests meant for `self`.
class Reflector {
  public:
    std::optional<Reply> reflect(std::span<const std::uint8_t> frame, const MacAddress& self);

  private:
    MacAddress lastSource_{};
    std::uint16_t lastTest_ = 0;
    std::uint16_t received_ = 0;
};

// Results of one test, as record 0xFF71 reports them.
struct Results {
    EchoStatus status = EchoStatus::inactive;
    std::uint16_t sent = 0;
    std::uint16_t lostToTarget = 0;
    std::uint16_t lostToSource = 0;
    std::uint16_t totalRetries = 0;
    std::uint32_t totalTimeUs = 0;
    std::uint16_t minQuality = 0, maxQuality = 0;
    std::uint32_t totalQuality = 0;
    std::uint16_t minStrength = 0, maxStrength = 0;
    std::uint32_t totalStrength = 0;
    std::uint16_t replies = 0;

    void addSample(std::uint16_t quality, std::uint16_t strength);
    std::vector<std::uint8_t> image() const;  // 134 bytes
};

}  // namespace corvex::sim::echo
