// A client's connection to the driver host.
//
// Every wait is bounded and measured on a Clock: connecting, sending and
// waiting for a reply each end with LinkError::Timeout when their time is
// up. The real waiting happens in poll() on the socket, at most
// `pollSliceMs` at a time; after a slice in which nothing arrived the
// connection moves the clock by `idleStepMs` (0 on a real clock, which has
// moved by itself; a test on a virtual clock sets a step so that a silent
// host times out in virtual time and the test never sleeps).
//
// Any transport failure closes the connection; the next call connects again,
// so a host that was restarted is found without the caller doing anything.
// A connection the host closed while it was idle is replaced the same way.
//
// Trust. Before it sends anything the client makes sure it talks to the
// host: the socket's directory must belong to this user or root and be
// writable by nobody else (so no other user can have put a socket there),
// and the process at the other end must run as root or as this user
// (SO_PEERCRED). Otherwise the call fails with LinkError::Untrusted and
// problem() says what was wrong; no request bytes are sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/driverlink/protocol.h"

namespace corvex::driverlink {

struct LinkTiming {
    // Connecting to a host whose backlog is full is retried this long.
    Micros connectTimeout = 2'000'000;
    // Longest wait for a reply. A request queues behind whatever runs in the
    // adapter's serialized context, and a firmware update step busy-waits up
    // to 6 s there, so the bound is well above that.
    Micros replyTimeout = 15'000'000;
    int pollSliceMs = 50;
    std::uint32_t idleStepMs = 0;
};

enum class LinkError {
    None,
    NoHost,          // nothing listens on the socket path
    Timeout,         // the host did not answer in time
    Closed,          // the host closed the connection (or went away)
    Protocol,        // the host sent something this client does not understand
    Refused,         // the message cannot be sent (over the protocol's limits)
    TooManyClients,  // the host turned the connection away: too many are connected
    Untrusted,       // the socket or the process behind it is not the host's
};

std::string_view describe(LinkError error);

class LinkConnection {
  public:
    LinkConnection(Clock& clock, std::filesystem::path path, LinkTiming timing = {});
    ~LinkConnection();
    LinkConnection(const LinkConnection&) = delete;
    LinkConnection& operator=(const LinkConnection&) = delete;

    // Connects unless connected already.
    LinkError connect();
    bool connected() const { return fd_ >= 0; }
    void close();

    // Sends `request` and waits for its reply (connecting first when needed).
    // A Goodbye from the host closes the connection and gives Closed.
    LinkError call(const Message& request, Message& reply);

    // Typed calls.
    LinkError enumerate(std::vector<AdapterEntry>& adapters);
    LinkError info(const InfoRequest& request, InfoReply& reply);
    LinkError world(const WorldRequest& request, WorldReply& reply);
    // One ICMP echo through the adapter (the reply timeout is well above the
    // longest wait an echo may ask for).
    LinkError echo(const EchoRequest& request, EchoReply& reply);
    // Makes this connection an event subscription: the reply lists the
    // adapters as they are now; events follow, read with readEvents().
    LinkError subscribe(std::vector<AdapterEntry>& adapters);
    // Takes the events that have arrived, without waiting. Closed when the
    // host has gone (the events before that are still returned).
    LinkError readEvents(std::vector<EventMessage>& events);

    // The socket, for a caller that watches it for events (-1 when closed).
    int fd() const { return fd_; }
    // What went wrong last, in words (the host's reason for a Goodbye, the
    // system's error text), for messages.
    const std::string& problem() const { return problem_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    LinkError fail(LinkError error, std::string problem);
    // The error for a Goodbye with `reason`.
    LinkError farewell(std::string reason);
    // Checks the socket's directory, and the peer once connected.
    LinkError checkDirectory();
    LinkError checkPeer();
    // Closes a connection the host has ended meanwhile (idle, stopping).
    void dropIfEnded();
    LinkError waitFor(short events, Micros deadline);
    LinkError sendAll(const std::vector<std::uint8_t>& bytes, Micros deadline);
    LinkError receiveFrame(Frame& frame, Micros deadline);
    LinkError callOnce(const Message& request, Message& reply);
    // Reads what the socket has now into the reader; Closed at end of stream.
    LinkError readSome(bool& gotBytes);
    // The reason of a Goodbye that waits on the socket; empty when none.
    std::string goodbyeReason();

    Clock& clock_;
    std::filesystem::path path_;
    LinkTiming timing_;
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
    FrameReader reader_;
    std::vector<std::uint8_t> chunk_;  // receive buffer, kept between reads
    std::string problem_;
    bool subscribed_ = false;  // events may wait on the socket
};

}  // namespace corvex::driverlink
