// The small IPv4 stack of an access point or ad hoc peer: it answers ARP
// requests for its address and ICMP echo requests to it, reassembling
// fragmented requests and fragmenting replies to the Ethernet MTU, so that the
// operating system's ping works against it with any packet size.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "sim/radio.h"

namespace corvex::sim {

using Ipv4Address = std::array<std::uint8_t, 4>;

class IpResponder {
  public:
    static constexpr std::size_t kMtu = 1500;
    static constexpr std::size_t kMaxPartialDatagrams = 16;
    static constexpr std::size_t kMaxDatagramBytes = 65535;
    static constexpr Micros kReassemblyTimeoutUs = 30'000'000;

    IpResponder(MacAddress mac, Ipv4Address ip) : mac_(mac), ip_(ip) {}

    // Handles one Ethernet frame that reached this node; returns the Ethernet
    // frames to send back (none for anything not meant for it).
    std::vector<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> frame, Micros now);

    const Ipv4Address& address() const { return ip_; }
    std::uint64_t echoRequestsAnswered() const { return echoes_; }

  private:
    struct Partial {
        Micros started = 0;
        std::vector<std::uint8_t> header;                         // IP header of the first fragment
        std::map<std::size_t, std::vector<std::uint8_t>> pieces;  // by byte offset
        std::size_t totalLength = 0;  // payload bytes, known once the last piece came
    };

    std::vector<std::vector<std::uint8_t>> answerArp(std::span<const std::uint8_t> frame);
    std::vector<std::vector<std::uint8_t>> answerIp(std::span<const std::uint8_t> frame,
                                                    Micros now);
    std::vector<std::vector<std::uint8_t>> answerIcmp(const MacAddress& to, const Ipv4Address& peer,
                                                      std::span<const std::uint8_t> icmp);

    MacAddress mac_;
    Ipv4Address ip_;
    std::uint16_t nextId_ = 1;
    std::map<std::pair<std::uint32_t, std::uint16_t>, Partial> partial_;
    std::uint64_t echoes_ = 0;
};

// The ones'-complement sum of 16-bit big-endian words (IP, ICMP checksums).
std::uint16_t internetChecksum(std::span<const std::uint8_t> data);

}  // namespace corvex::sim
