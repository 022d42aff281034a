/*
 * Client side of the driver host's socket. It connects when first needed, checks the socket's
 * directory and then the peer, frames each request with a rising sequence number, and accepts only
 * a reply with that number and the expected type. All socket I/O is nonblocking, and every wait
 * runs through waitFor against a deadline on the Clock. Each failure goes through fail(), which
 * closes the socket, resets the frame reader and records problem_, so the next call reconnects
 * from scratch. Once subscribed, a connection stops pairing replies and readEvents drains event
 * frames instead.
 */
#include "platform/driverlink/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/driverlink/access.h"
#include "platform/posix/safe_file.h"

namespace corvex::driverlink {

namespace {

// Pause between connection attempts while the host's backlog is full.
constexpr std::uint32_t kConnectRetryMs = 5;
// A recv that fills the whole chunk may leave more bytes waiting, so readSome loops until a short
// read.
constexpr std::size_t kReadChunk = 64 * 1024;

// Other request types map to Goodbye. callOnce handles a Goodbye answer before comparing types, so
// a reply to such a request always mismatches and gives Protocol.
MessageType replyTypeFor(const Message& request) {
    switch (typeOf(request)) {
        case MessageType::EnumerateRequest:
            return MessageType::EnumerateReply;
        case MessageType::InfoRequest:
            return MessageType::InfoReply;
        case MessageType::SubscribeRequest:
            return MessageType::SubscribeReply;
        case MessageType::WorldRequest:
            return MessageType::WorldReply;
        case MessageType::EchoRequest:
            return MessageType::EchoReply;
        default:
            return MessageType::Goodbye;
    }
}

}  // namespace

std::string_view describe(LinkError error) {
    switch (error) {
        case LinkError::None:
            return "no error";
        case LinkError::NoHost:
            return "the driver host is not running";
        case LinkError::Timeout:
            return "the driver host did not answer in time";
        case LinkError::Closed:
            return "the driver host closed the connection";
        case LinkError::Protocol:
            return "the driver host sent an unexpected message";
        case LinkError::Refused:
            return "the request is too large to send";
        case LinkError::TooManyClients:
            return "the driver host has too many clients; try again later";
        case LinkError::Untrusted:
            return "the driver host's socket cannot be trusted";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown error";
}

LinkConnection::LinkConnection(Clock& clock, std::filesystem::path path, LinkTiming timing)
    : clock_(clock), path_(std::move(path)), timing_(timing) {}

LinkConnection::~LinkConnection() {
    close();
}

void LinkConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    subscribed_ = false;
    // A fresh reader drops any partial frame, so bytes from a dead connection never mix into the
    // next one.
    reader_ = FrameReader{};
}

// Closes first, then records the text. It returns the error so that callers can write `return
// fail(...)`.
LinkError LinkConnection::fail(LinkError error, std::string problem) {
    close();
    problem_ = std::move(problem);
    return error;
}

LinkError LinkConnection::farewell(std::string reason) {
    // A prefix match, because the host may add detail after the fixed reason.
    const bool crowded =
        reason.compare(0, kTooManyClientsReason.size(), kTooManyClientsReason) == 0;
    return fail(crowded ? LinkError::TooManyClients : LinkError::Closed, std::move(reason));
}

LinkError LinkConnection::checkDirectory() {
    // Only this user and root may have made the directory, and nobody else
    // may change it: then nobody else can have left a socket in it.
    struct stat st {};
    // A missing directory, or a path component that is not a directory, means no host is running.
    // Other lstat errors are left to the trust check below.
    if (::lstat(path_.parent_path().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return fail(LinkError::NoHost,
                    fmt::format("cannot connect to {}: {}", path_.string(), std::strerror(errno)));
    }
    const posix::DirectoryTrust trust{::geteuid(), std::nullopt};
    if (auto problem = posix::checkDirectory(path_.parent_path(), trust)) {
        return fail(LinkError::Untrusted,
                    fmt::format("refusing the socket {}: {}", path_.string(), *problem));
    }
    return LinkError::None;
}

LinkError LinkConnection::checkPeer() {
    const auto peer = peerIdentity(fd_);
    if (!peer) {
        return fail(LinkError::Untrusted,
                    fmt::format("the system does not tell who listens on {}", path_.string()));
    }
    // Any uid other than root or this process's effective user is refused before a request is
    // sent.
    if (peer->uid != 0 && peer->uid != ::geteuid()) {
        return fail(LinkError::Untrusted,
                    fmt::format("the process listening on {} runs as user {}, not as root or "
                                "this user; it is not the driver host",
                                path_.string(), peer->uid));
    }
    return LinkError::None;
}

void LinkConnection::dropIfEnded() {
    if (fd_ < 0 || subscribed_) {
        return;  // a subscription's waiting frames are events, read by readEvents()
    }
    pollfd pfd{fd_, POLLIN, 0};
    // Nothing is waiting, or poll failed, so the connection is kept as it is.
    if (::poll(&pfd, 1, 0) <= 0) {
        return;
    }
    bool got = false;
    const LinkError r = readSome(got);
    DecodeOutcome outcome;
    const bool goodbye = reader_.next(outcome) == FrameReader::Status::Ready &&
                         std::holds_alternative<Goodbye>(outcome.frame.message);
    // End of stream or a Goodbye at the front closes the socket, so call() reconnects instead of
    // writing into a connection the host has ended.
    if (r != LinkError::None || goodbye) {
        close();
    }
}

LinkError LinkConnection::connect() {
    if (fd_ >= 0) {
        return LinkError::None;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path_.native();
    // sun_path must hold the path and its terminating NUL. On Linux's 108-byte field, that allows
    // at most 107 characters.
    if (p.empty() || p.size() >= sizeof addr.sun_path) {
        return fail(LinkError::NoHost, fmt::format("the socket path {} is not usable", p));
    }
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    // The directory is checked before any socket is created, so an untrusted path is never
    // connected to.
    if (const LinkError e = checkDirectory(); e != LinkError::None) {
        return e;
    }

    const Micros deadline = clock_.now() + timing_.connectTimeout;
    for (;;) {
        // A nonblocking connect to a Unix socket whose listen backlog is full fails with EAGAIN.
        // The loop retries that, and EINTR, every kConnectRetryMs until connectTimeout passes.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return fail(LinkError::NoHost,
                        fmt::format("cannot create a socket: {}", std::strerror(errno)));
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            fd_ = fd;
            reader_ = FrameReader{};
            problem_.clear();
            // The peer is checked before any request bytes go out. On failure, fail() closes the
            // new socket again.
            return checkPeer();
        }
        // errno is saved because close() may overwrite it.
        const int e = errno;
        ::close(fd);
        if (e != EAGAIN && e != EINTR) {
            return fail(LinkError::NoHost,
                        fmt::format("cannot connect to {}: {}", p, std::strerror(e)));
        }
        if (clock_.now() >= deadline) {
            return fail(LinkError::Timeout, fmt::format("the driver host at {} is busy", p));
        }
        clock_.sleep(kConnectRetryMs);
    }
}

LinkError LinkConnection::waitFor(short events, Micros deadline) {
    for (;;) {
        const Micros now = clock_.now();
        if (now >= deadline) {
            return LinkError::Timeout;
        }
        const Micros left = deadline - now;
        // Each poll waits for the smaller of pollSliceMs (negative counts as 0) and the remaining
        // time rounded up to whole milliseconds. For example, 1200 µs left and a 50 ms slice give
        // a 2 ms poll.
        const int ms = static_cast<int>(std::min<Micros>(
            static_cast<Micros>(std::max(timing_.pollSliceMs, 0)), (left + 999) / 1000));
        pollfd pfd{fd_, events, 0};
        const int rc = ::poll(&pfd, 1, ms);
        if (rc > 0) {
            // Hangup and error also count as ready; the send or recv that follows then reports the
            // actual failure.
            if ((pfd.revents & (events | POLLHUP | POLLERR)) != 0) {
                return LinkError::None;  // the read or write itself tells what happened
            }
            return LinkError::Closed;  // POLLNVAL
        }
        // EINTR only restarts the loop, which recomputes the time left against the deadline.
        if (rc < 0 && errno != EINTR) {
            return LinkError::Closed;
        }
        if (rc == 0 && timing_.idleStepMs > 0) {
            clock_.sleep(timing_.idleStepMs);
        }
    }
}

LinkError LinkConnection::sendAll(const std::vector<std::uint8_t>& bytes, Micros deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const LinkError w = waitFor(POLLOUT, deadline);
            if (w == LinkError::Timeout) {
                return fail(w, "the driver host does not take the request");
            }
            if (w != LinkError::None) {
                return fail(w, "the driver host went away");
            }
            continue;
        }
        // The text is built before goodbyeReason runs, because that call's recv may change errno.
        const std::string why = fmt::format("the driver host went away ({})", std::strerror(errno));
        // A host that turned the connection away said why before it closed.
        std::string reason = goodbyeReason();
        return reason.empty() ? fail(LinkError::Closed, why) : farewell(std::move(reason));
    }
    return LinkError::None;
}

std::string LinkConnection::goodbyeReason() {
    bool got = false;
    // The result is ignored; what matters is whatever arrived before the close, which is now in
    // the reader.
    readSome(got);
    for (;;) {
        DecodeOutcome outcome;
        // Frames other than a Goodbye are skipped until the reader runs out of whole frames.
        if (reader_.next(outcome) != FrameReader::Status::Ready) {
            return {};
        }
        if (const auto* bye = std::get_if<Goodbye>(&outcome.frame.message)) {
            return bye->reason;
        }
    }
}

LinkError LinkConnection::readSome(bool& gotBytes) {
    gotBytes = false;
    std::vector<std::uint8_t>& chunk = chunk_;
    chunk.resize(kReadChunk);
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            reader_.append(
                std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
            gotBytes = true;
            // A short read means the socket is drained for now.
            if (static_cast<std::size_t>(n) < chunk.size()) {
                return LinkError::None;
            }
            continue;
        }
        // End of stream can follow bytes appended in an earlier pass of this loop, so callers
        // check gotBytes as well as the result.
        if (n == 0) {
            return LinkError::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return LinkError::None;
        }
        return LinkError::Closed;
    }
}

LinkError LinkConnection::receiveFrame(Frame& frame, Micros deadline) {
    for (;;) {
        DecodeOutcome outcome;
        switch (reader_.next(outcome)) {
            case FrameReader::Status::Ready:
                frame = std::move(outcome.frame);
                return LinkError::None;
            case FrameReader::Status::Error:
                return fail(LinkError::Protocol,
                            fmt::format("{}: {}", describe(outcome.error), outcome.detail));
            case FrameReader::Status::NeedMore:
                break;
        }
        const LinkError w = waitFor(POLLIN, deadline);
        if (w == LinkError::Timeout) {
            return fail(w, "the driver host did not answer in time");
        }
        if (w != LinkError::None) {
            return fail(w, "the driver host went away");
        }
        bool got = false;
        // Closed together with new bytes goes round again, so that frames sent just before the
        // close, such as a Goodbye, are decoded first. Only Closed with nothing new fails here.
        if (readSome(got) != LinkError::None && !got) {
            return fail(LinkError::Closed, "the driver host closed the connection");
        }
    }
}

LinkError LinkConnection::call(const Message& request, Message& reply) {
    // Clears out a connection the host has already ended, so its Goodbye is not read as this
    // request's reply.
    dropIfEnded();
    const LinkError first = callOnce(request, reply);
    // The host closed the connection for being idle just as the request
    // went out, before reading it: the request was not made, so make it.
    if (first == LinkError::Closed && problem_.compare(0, kIdleReason.size(), kIdleReason) == 0) {
        return callOnce(request, reply);
    }
    return first;
}

LinkError LinkConnection::callOnce(const Message& request, Message& reply) {
    if (const LinkError c = connect(); c != LinkError::None) {
        return c;
    }
    // Pre-increment numbers the first request 1. The unsigned counter wraps around after its
    // maximum.
    Frame frame{++sequence_, request};
    auto bytes = encodeFrame(frame);
    if (!bytes) {
        problem_ = "the request is over the protocol's limits";
        // Refused leaves the connection open, because nothing was written to it.
        return LinkError::Refused;
    }
    // One deadline covers both sending the request and waiting for the reply.
    const Micros deadline = clock_.now() + timing_.replyTimeout;
    if (const LinkError s = sendAll(*bytes, deadline); s != LinkError::None) {
        return s;
    }
    Frame answer;
    if (const LinkError r = receiveFrame(answer, deadline); r != LinkError::None) {
        return r;
    }
    if (const auto* bye = std::get_if<Goodbye>(&answer.message)) {
        return farewell(bye->reason);
    }
    // A wrong sequence number or reply type is treated as a protocol failure and closes the
    // connection.
    if (answer.sequence != frame.sequence || typeOf(answer.message) != replyTypeFor(request)) {
        return fail(LinkError::Protocol, fmt::format("reply 0x{:04X} #{} to request #{}",
                                                     static_cast<unsigned>(typeOf(answer.message)),
                                                     answer.sequence, frame.sequence));
    }
    reply = std::move(answer.message);
    return LinkError::None;
}

LinkError LinkConnection::enumerate(std::vector<AdapterEntry>& adapters) {
    Message reply;
    const LinkError e = call(EnumerateRequest{}, reply);
    if (e == LinkError::None) {
        // callOnce has already matched the reply type, so std::get finds an EnumerateReply here.
        adapters = std::move(std::get<EnumerateReply>(reply).adapters);
    }
    return e;
}

LinkError LinkConnection::info(const InfoRequest& request, InfoReply& reply) {
    Message answer;
    const LinkError e = call(request, answer);
    if (e == LinkError::None) {
        reply = std::move(std::get<InfoReply>(answer));
    }
    return e;
}

LinkError LinkConnection::world(const WorldRequest& request, WorldReply& reply) {
    Message answer;
    const LinkError e = call(request, answer);
    if (e == LinkError::None) {
        reply = std::move(std::get<WorldReply>(answer));
    }
    return e;
}

LinkError LinkConnection::echo(const EchoRequest& request, EchoReply& reply) {
    Message answer;
    const LinkError e = call(request, answer);
    if (e == LinkError::None) {
        reply = std::get<EchoReply>(answer);
    }
    return e;
}

LinkError LinkConnection::subscribe(std::vector<AdapterEntry>& adapters) {
    Message reply;
    const LinkError e = call(SubscribeRequest{}, reply);
    if (e == LinkError::None) {
        adapters = std::move(std::get<SubscribeReply>(reply).adapters);
        // Set only on success. From here on, dropIfEnded leaves waiting frames alone for
        // readEvents.
        subscribed_ = true;
    }
    return e;
}

LinkError LinkConnection::readEvents(std::vector<EventMessage>& events) {
    if (fd_ < 0) {
        return LinkError::Closed;
    }
    bool got = false;
    // A read error is held back until the frames already buffered have been delivered, so events
    // that came before the close are still returned.
    const LinkError r = readSome(got);
    for (;;) {
        DecodeOutcome outcome;
        const FrameReader::Status s = reader_.next(outcome);
        if (s == FrameReader::Status::NeedMore) {
            break;
        }
        if (s == FrameReader::Status::Error) {
            return fail(LinkError::Protocol,
                        fmt::format("{}: {}", describe(outcome.error), outcome.detail));
        }
        if (auto* ev = std::get_if<EventMessage>(&outcome.frame.message)) {
            events.push_back(std::move(*ev));
        } else if (auto* bye = std::get_if<Goodbye>(&outcome.frame.message)) {
            // A Goodbye here gives Closed with the host's reason; unlike call(), there is no
            // TooManyClients mapping.
            return fail(LinkError::Closed, bye->reason);
        } else {
            return fail(LinkError::Protocol, "a reply where an event was expected");
        }
    }
    if (r != LinkError::None) {
        return fail(r, "the driver host closed the connection");
    }
    return LinkError::None;
}

}  // namespace corvex::driverlink
