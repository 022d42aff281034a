// The host's own ping through one adapter: ICMP echo requests built, sent and
// matched by the host, for a caller who must not get a raw frame port.
//
// The binding speaks from a link-local address of its own,
// 169.254.(1 + mac[4] % 254).mac[5] of the adapter's current address, and
// answers ARP for it. A destination is resolved by ARP and kept 60 s. An
// echo whose IP datagram exceeds the Ethernet MTU (1,500 bytes) goes out in
// fragments; the reply, fragmented or whole, is matched by identifier (each
// echo has its own) and sequence. The binding adds directed and broadcast
// frames to the adapter's packet filter and never takes anything away from
// it.
//
// Everything runs on the host's thread: echo() from the caller, the frames
// from the adapter's context, time-outs from the clock. The host must outlive
// the binding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/ndishost/host.h"

namespace corvex::ndishost {

class EchoBinding final : public ProtocolBinding {
  public:
    using Ipv4 = std::array<std::uint8_t, 4>;
    using Mac = std::array<std::uint8_t, 6>;

    static constexpr std::size_t kMtu = 1500;
    static constexpr std::size_t kMaxPayloadBytes = 2048;
    static constexpr Micros kArpLifetimeUs = 60'000'000;
    // An unresolved destination is asked for again at most this often.
    static constexpr Micros kArpRetryUs = 1'000'000;
    // Partly received replies kept at most.
    static constexpr std::size_t kMaxPartialReplies = 16;

    enum class Outcome { Replied, TimedOut, NotRunning };
    using Done = std::function<void(Outcome, Micros roundTripUs)>;

    // The binding's own address for an adapter address.
    static Ipv4 sourceAddressFor(const Mac& mac);

    EchoBinding(NdisHost& host, AdapterId adapter, Clock& clock);
    ~EchoBinding() override;
    EchoBinding(const EchoBinding&) = delete;
    EchoBinding& operator=(const EchoBinding&) = delete;

    // Asks the adapter for its address, widens the packet filter and binds.
    // Echoes asked for before the address is known wait for it. Messages go
    // to `log`.
    void start(HostLogFn log);
    // Unbinds; echoes still waiting end as NotRunning.
    void stop();

    // Sends one echo of `payloadBytes` (at most kMaxPayloadBytes) to `to`
    // with `sequence`; `done` gets the outcome within `timeoutMs` (the ARP
    // lookup included), from the clock, never from inside this call.
    void echo(const Ipv4& to, std::size_t payloadBytes, std::uint16_t sequence,
              std::uint32_t timeoutMs, Done done);

    std::optional<Ipv4> sourceAddress() const { return source_; }
    std::uint64_t arpRequestsSent() const { return arpRequests_; }
    std::uint64_t framesSent() const { return framesSent_; }

    void frameReceived(AdapterId id, std::span<const std::uint8_t> frame) override;

  private:
    struct Pending {
        Ipv4 to{};
        std::size_t payloadBytes = 0;
        std::uint16_t identifier = 0;
        std::uint16_t sequence = 0;
        std::optional<Micros> sentAt;  // nothing while the ARP lookup runs
        Clock::TimerId timer = Clock::kNoTimer;
        Done done;
    };
    struct Neighbour {
        Mac mac{};
        Micros expires = 0;
    };
    struct Partial {
        Micros started = 0;
        std::size_t received = 0;          // IP payload bytes
        std::optional<std::size_t> total;  // known once the last piece came
        std::vector<std::uint8_t> head;    // the first 8 ICMP bytes, from offset 0
    };

    void addressKnown(const Mac& mac);
    void proceed(std::uint64_t key);
    void sendEcho(Pending& p, const Mac& to);
    void askFor(const Ipv4& ip);
    void sendFrame(std::vector<std::uint8_t> frame);
    void finish(std::uint64_t key, Outcome outcome, Micros roundTrip);
    void arpReceived(std::span<const std::uint8_t> arp);
    void ipReceived(std::span<const std::uint8_t> ip);
    void icmpReplyReceived(const Ipv4& from, std::span<const std::uint8_t> head);
    std::optional<Mac> neighbour(const Ipv4& ip) const;

    NdisHost& host_;
    AdapterId adapter_;
    Clock& clock_;
    HostLogFn log_;
    bool bound_ = false;
    bool failed_ = false;  // the adapter did not tell its address
    std::optional<Mac> mac_;
    std::optional<Ipv4> source_;
    std::map<std::uint64_t, Pending> pending_;
    std::map<Ipv4, Neighbour> neighbours_;
    std::map<Ipv4, Micros> arpAskedAt_;
    std::map<std::pair<Ipv4, std::uint16_t>, Partial> partial_;
    std::uint64_t nextKey_ = 1;
    std::uint16_t nextIdentifier_ = 1;
    std::uint16_t nextIpId_ = 1;
    std::uint64_t arpRequests_ = 0;
    std::uint64_t framesSent_ = 0;
    // Callbacks on the clock check it: the binding may be gone when they run.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The ones'-complement sum of 16-bit big-endian words (IP, ICMP checksums).
std::uint16_t internetChecksum(std::span<const std::uint8_t> data);

}  // namespace corvex::ndishost
