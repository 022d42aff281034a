/*
 * Serves the driver host's clients over a Unix-domain socket through one epoll descriptor that
 * service polls without blocking: it accepts connections, cuts each client's bytes into frames,
 * dispatches them to the hooks and queues the encoded answers, flushing them as the socket takes
 * them. A client has one request at a time: while a host request or echo is in flight its input is
 * not watched, and the completion callback sends the reply and resumes reading. Closed clients
 * move to dead_ and are destroyed only when the outermost Depth guard ends, so a Client reference
 * held further up the stack stays valid.
 */
#include "platform/driverlink/server.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace corvex::driverlink {

namespace {

// The epoll data of the listener; service takes any other value for a client id, so a client with
// id 0 would be mistaken for the listener.
constexpr std::uint64_t kListenerId = 0;
constexpr std::size_t kReadChunk = 64 * 1024;
// At most this many events per service call; the rest stay ready for the next call, as no
// descriptor is registered edge-triggered.
constexpr int kEventsPerService = 32;

std::string_view kindText(RequestKind kind) {
    return kind == RequestKind::Set ? "set" : "query";
}

// Trims the hooks' list to the protocol's limits so encodeFrame does not refuse the reply: 40
// adapters become the first 32, and an 80-byte name is cut to 64 bytes.
std::vector<AdapterEntry> clamped(std::vector<AdapterEntry> list) {
    if (list.size() > kMaxAdapters) {
        list.resize(kMaxAdapters);
    }
    for (AdapterEntry& a : list) {
        if (a.deviceName.size() > kMaxNameBytes) {
            a.deviceName.resize(kMaxNameBytes);
        }
    }
    return list;
}

}  // namespace

// out holds encoded frames not yet fully sent and outSent how much of it the socket has taken;
// interest mirrors the epoll mask last set.
struct DriverLinkServer::Client {
    std::uint64_t id = 0;
    int fd = -1;
    PeerIdentity peer;
    bool privileged = false;
    FrameReader reader;
    std::vector<std::uint8_t> out;
    std::size_t outSent = 0;
    bool inFlight = false;     // a request is with the host
    // A completion callback that runs at once inside the hook sees this set and does not re-enter
    // processInput; the loop in processInput that called dispatch reads on instead.
    bool dispatching = false;  // the server is handling one of its frames
    bool subscriber = false;
    bool dead = false;
    // checkStalledFrames closes the client once frameTimeout has passed since this time.
    std::optional<Micros> partialSince;  // when an unfinished frame began to wait
    Micros lastActivity = 0;             // the last bytes received or answer sent
    std::uint32_t interest = 0;
};

// Keeps clients that were closed while server code is on the stack alive
// until the outermost call returns.
struct DriverLinkServer::Depth {
    // service, broadcast and the two completion handlers hold one; closeClient reaps only at depth
    // 0, so the last guard to end frees dead_.
    explicit Depth(DriverLinkServer& server) : s(server) { ++s.depth_; }
    ~Depth() {
        if (--s.depth_ == 0) {
            s.reap();
        }
    }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    DriverLinkServer& s;
};

// refusals_ reads options_ after it has been moved in, so options_ must be declared before
// refusals_ in the class.
DriverLinkServer::DriverLinkServer(Clock& clock, ServerHooks hooks, ServerOptions options,
                                   ServerLogFn log)
    : clock_(clock),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      log_(std::move(log)),
      refusals_(options_.refusalLog, [this](std::string_view line) { this->log(line); }),
      alive_(std::make_shared<bool>(true)) {}

DriverLinkServer::~DriverLinkServer() {
    stop();
    if (epoll_ >= 0) {
        ::close(epoll_);
    }
}

void DriverLinkServer::log(std::string_view line) const {
    if (log_) {
        log_(fmt::format("driver link: {}", line));
    }
}

std::string DriverLinkServer::who(const Client& c) const {
    return fmt::format("client {} (user {}, process {})", c.id, c.peer.uid, c.peer.pid);
}

// Creates the epoll descriptor only once, so a start after stop reuses it, and opens the listener
// at the configured path or driverSocketPath(). Returns an error text, or nothing on success.
std::optional<std::string> DriverLinkServer::start() {
    if (epoll_ < 0) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) {
            return fmt::format("cannot create an epoll descriptor: {}", std::strerror(errno));
        }
    }
    const std::filesystem::path path =
        options_.socketPath.empty() ? driverSocketPath() : options_.socketPath;
    if (auto error = listener_.open(path)) {
        return error;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerId;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_.fd(), &ev) != 0) {
        const int e = errno;
        listener_.close();
        return fmt::format("cannot watch the socket: {}", std::strerror(e));
    }
    log(fmt::format("listening on {}", path.string()));
    return std::nullopt;
}

// Ids are copied first because closeClient erases from clients_. dead_ is cleared here only when
// no server call is on the stack; otherwise the outermost Depth clears it.
void DriverLinkServer::stop() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, c] : clients_) {
        ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
        auto it = clients_.find(id);
        if (it != clients_.end()) {
            closeClient(*it->second, "the driver host is stopping", true);
        }
    }
    if (depth_ == 0) {
        dead_.clear();
    }
    if (listener_.fd() >= 0) {
        if (epoll_ >= 0) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_.fd(), nullptr);
        }
        listener_.close();
    }
}

std::size_t DriverLinkServer::clientCount() const {
    return clients_.size();
}

std::size_t DriverLinkServer::subscriberCount() const {
    return static_cast<std::size_t>(
        std::count_if(clients_.begin(), clients_.end(),
                      [](const auto& entry) { return entry.second->subscriber; }));
}

void DriverLinkServer::reap() {
    dead_.clear();
}

// Waits until the epoll descriptor itself is readable, that is until some watched socket has an
// event; 1,500,000 µs becomes 1 s and 500,000,000 ns. True means service has work.
bool DriverLinkServer::waitForActivity(Micros maxWait) {
    if (epoll_ < 0) {
        return false;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(maxWait / 1'000'000);
    ts.tv_nsec = static_cast<long>((maxWait % 1'000'000) * 1000);
    pollfd pfd{epoll_, POLLIN, 0};
    return ::ppoll(&pfd, 1, &ts, nullptr) > 0;
}

// Waits for nothing (timeout 0); after the events it runs the timers: stalled and idle clients,
// the accept pause, and the refusal log's ended windows.
void DriverLinkServer::service() {
    if (epoll_ < 0) {
        return;
    }
    Depth depth(*this);
    std::array<epoll_event, kEventsPerService> events{};
    const int n = ::epoll_wait(epoll_, events.data(), kEventsPerService, 0);
    for (int i = 0; i < n; ++i) {
        const epoll_event& ev = events[static_cast<std::size_t>(i)];
        if (ev.data.u64 == kListenerId) {
            acceptClients();
        } else {
            onClientEvent(ev.data.u64, ev.events);
        }
    }
    checkStalledFrames();
    checkAcceptPause();
    refusals_.flush(clock_.now());
}

void DriverLinkServer::refuse(uid_t uid, std::function<std::string()> line) {
    refusals_.refused(uid, clock_.now(), line);
}

// Empty when the peer may connect. The total limit binds everyone; an ordinary peer is also held
// to maxClientsPerUser and kept out of the reserved places. With maxClients 16 and 4 reserved,
// ordinary peers are refused once 12 ordinary clients are connected, while privileged ones may
// fill all 16.
std::string DriverLinkServer::refusalFor(const PeerIdentity& peer, bool privileged) const {
    if (clients_.size() >= options_.maxClients) {
        return fmt::format("{}: {} clients are connected already", kTooManyClientsReason,
                           clients_.size());
    }
    if (privileged) {
        return {};
    }
    std::size_t ordinary = 0;
    std::size_t mine = 0;
    for (const auto& [id, c] : clients_) {
        if (!c->privileged) {
            ++ordinary;
        }
        if (c->peer.uid == peer.uid) {
            ++mine;
        }
    }
    if (mine >= options_.maxClientsPerUser) {
        return fmt::format("{}: user {} has {} connections, the most one user may have",
                           kTooManyClientsReason, peer.uid, mine);
    }
    // min keeps the subtraction below from wrapping when more places are reserved than exist.
    const std::size_t reserved = std::min(options_.reservedForPrivileged, options_.maxClients);
    if (ordinary >= options_.maxClients - reserved) {
        return fmt::format("{}: the places left are kept for administrators",
                           kTooManyClientsReason);
    }
    return {};
}

// Once acceptBackoff has passed since accept failed, EPOLLIN goes back on the listener.
void DriverLinkServer::checkAcceptPause() {
    if (!acceptPausedSince_ || clock_.now() - *acceptPausedSince_ < options_.acceptBackoff) {
        return;
    }
    acceptPausedSince_.reset();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerId;
    if (listener_.fd() >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_.fd(), &ev);
    }
}

// Accepts until the backlog is empty. A peer must tell its credentials and pass refusalFor; a
// refused one gets one Goodbye sent without waiting and is closed.
void DriverLinkServer::acceptClients() {
    for (;;) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == EINTR || e == ECONNABORTED) {
                continue;
            }
            if (e == EAGAIN || e == EWOULDBLOCK) {
                return;
            }
            // Out of descriptors or memory the client stays in the backlog
            // and the socket stays readable: stop watching it for a while
            // instead of trying again at once, and say so once.
            if (!acceptTroubleLogged_) {
                log(fmt::format("cannot accept clients: {}; trying again every {} ms",
                                std::strerror(e), options_.acceptBackoff / 1000));
                acceptTroubleLogged_ = true;
            }
            // A zero event mask keeps the listener registered but silent, so checkAcceptPause can
            // restore it with EPOLL_CTL_MOD.
            epoll_event none{};
            none.data.u64 = kListenerId;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_.fd(), &none);
            acceptPausedSince_ = clock_.now();
            return;
        }
        if (acceptTroubleLogged_) {
            log("accepting clients again");
            acceptTroubleLogged_ = false;
        }
        auto peer = peerIdentity(fd);
        if (!peer) {
            log("refusing a client whose credentials the system does not tell");
            ::close(fd);
            continue;
        }
        const bool privileged = options_.policy.isPrivileged(*peer);
        if (std::string reason = refusalFor(*peer, privileged); !reason.empty()) {
            // Captures reason by reference and runs inside refuse, before reason is cut and moved
            // below.
            refuse(peer->uid, [&] {
                return fmt::format("refusing user {} (process {}): {}", peer->uid, peer->pid,
                                   reason);
            });
            reason.resize(std::min(reason.size(), kMaxTextBytes));
            if (auto bytes = encodeFrame(Frame{0, Goodbye{std::move(reason)}})) {
                [[maybe_unused]] ssize_t n =
                    ::send(fd, bytes->data(), bytes->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = nextId_++;
        c->fd = fd;
        c->peer = *peer;
        c->privileged = privileged;
        c->lastActivity = clock_.now();
        // EPOLLRDHUP still reports the peer's shutdown while EPOLLIN is off during a request in
        // flight.
        c->interest = EPOLLIN | EPOLLRDHUP;
        epoll_event ev{};
        ev.events = c->interest;
        ev.data.u64 = c->id;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            log(fmt::format("cannot watch a client: {}", std::strerror(errno)));
            ::close(fd);
            continue;
        }
        clients_.emplace(c->id, std::move(c));
    }
}

// Output first, then input unless a request is in flight, then hang-up. A hang-up mid-frame is
// logged as truncated only when no request is in flight; otherwise the buffered bytes may be whole
// frames not yet taken.
void DriverLinkServer::onClientEvent(std::uint64_t id, std::uint32_t events) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = *it->second;
    if ((events & EPOLLOUT) != 0) {
        flush(c);
    }
    if (!c.dead && (events & EPOLLIN) != 0 && !c.inFlight) {
        processInput(c);
    }
    if (!c.dead && (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0) {
        if (!c.inFlight && c.reader.midFrame()) {
            closeClient(c, "truncated message: the client closed the connection inside a frame",
                        false);
        } else {
            closeClient(c, {}, false);
        }
    }
}

// Takes complete frames from the reader before each recv, so frames left after a finished request
// are handled without a new event; stops when the socket would block, the client dies or a request
// goes in flight.
void DriverLinkServer::processInput(Client& c) {
    // One buffer for all clients; each read is copied into the reader before the next recv.
    std::vector<std::uint8_t>& chunk = readBuffer_;
    chunk.resize(kReadChunk);
    while (!c.dead && !c.inFlight) {
        DecodeOutcome outcome;
        const FrameReader::Status status = c.reader.next(outcome);
        if (status == FrameReader::Status::Ready) {
            dispatch(c, std::move(outcome.frame));
            continue;
        }
        if (status == FrameReader::Status::Error) {
            closeClient(c, fmt::format("{}: {}", describe(outcome.error), outcome.detail), true);
            return;
        }
        const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            c.lastActivity = clock_.now();
            c.reader.append(
                std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            if (c.reader.midFrame()) {
                closeClient(c, "truncated message: the client closed the connection inside a frame",
                            false);
            } else {
                closeClient(c, {}, false);
            }
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            closeClient(c, fmt::format("connection lost: {}", std::strerror(errno)), false);
            return;
        }
        break;
    }
    if (c.dead) {
        return;
    }
    // The first time a frame was left unfinished is kept, so a client trickling bytes does not
    // restart its frameTimeout.
    if (!c.inFlight && c.reader.midFrame()) {
        if (!c.partialSince) {
            c.partialSince = clock_.now();
        }
    } else {
        c.partialSince.reset();
    }
    updateInterest(c);
}

// Enumerate, subscribe and world answer at once; information requests and echoes may answer later
// through finishRequest or finishEcho. A message type only the host sends closes the client with a
// Goodbye.
void DriverLinkServer::dispatch(Client& c, Frame frame) {
    c.dispatching = true;
    const std::uint32_t seq = frame.sequence;
    Message& m = frame.message;
    if (std::holds_alternative<EnumerateRequest>(m)) {
        send(c, Frame{seq, EnumerateReply{clamped(hooks_.adapters ? hooks_.adapters()
                                                                  : std::vector<AdapterEntry>{})}});
    } else if (auto* info = std::get_if<InfoRequest>(&m)) {
        handleInfo(c, seq, std::move(*info));
    } else if (std::holds_alternative<SubscribeRequest>(m)) {
        // Set before the reply, so later broadcasts reach it; subscribers are also exempt from the
        // idle timeout.
        c.subscriber = true;
        send(c, Frame{seq, SubscribeReply{clamped(hooks_.adapters ? hooks_.adapters()
                                                                  : std::vector<AdapterEntry>{})}});
    } else if (auto* world = std::get_if<WorldRequest>(&m)) {
        WorldReply reply;
        if (!c.privileged) {
            refuse(c.peer.uid, [&] {
                return fmt::format("access denied: {} may not control the world", who(c));
            });
            reply = WorldReply{WorldStatus::AccessDenied, "access denied"};
        } else if (!hooks_.world) {
            reply =
                WorldReply{WorldStatus::Unavailable, "this driver host runs no simulated world"};
        } else {
            reply = hooks_.world(*world);
            if (reply.message.size() > kMaxWorldReplyBytes) {
                reply.message.resize(kMaxWorldReplyBytes);
            }
        }
        send(c, Frame{seq, std::move(reply)});
    } else if (auto* echo = std::get_if<EchoRequest>(&m)) {
        handleEcho(c, seq, *echo);
    } else {
        closeClient(c,
                    fmt::format("malformed message: a client sent message type 0x{:04X}, "
                                "which only the host sends",
                                static_cast<unsigned>(typeOf(m))),
                    true);
    }
    c.dispatching = false;
}

// The input is zero-padded to bufferLength: 4 input bytes with bufferLength 16 give 12 zeros. The
// client stays in flight until the callback arrives.
void DriverLinkServer::handleInfo(Client& c, std::uint32_t sequence, InfoRequest request) {
    if (!c.privileged && isPrivilegedRequest(request.kind, request.code, request.input)) {
        refuse(c.peer.uid, [&] {
            return fmt::format("access denied: {} may not make the {} 0x{:08X} on adapter {}",
                               who(c), kindText(request.kind), request.code, request.adapter);
        });
        InfoReply denied;
        denied.status = kStatusAccessDenied;
        send(c, Frame{sequence, std::move(denied)});
        return;
    }
    if (!hooks_.execute) {
        InfoReply none;
        none.status = kStatusAdapterNotFound;
        send(c, Frame{sequence, std::move(none)});
        return;
    }
    HostRequest hr;
    hr.client = c.id;
    hr.adapter = request.adapter;
    hr.kind = request.kind;
    hr.code = request.code;
    hr.buffer = std::move(request.input);
    hr.buffer.resize(request.bufferLength, 0);
    hr.dataAddress = request.dataAddress;
    hr.dataArea = std::move(request.dataArea);

    // Kept for the callback, which outlives request; finishRequest sizes the reply by them.
    const RequestKind kind = request.kind;
    const std::size_t bufferLength = request.bufferLength;
    const std::size_t dataLength = hr.dataArea.size();
    c.inFlight = true;
    // The callback holds alive_ only weakly, so an answer after the server is destroyed is
    // dropped; answered makes a second call of the same callback do nothing.
    std::weak_ptr<bool> alive = alive_;
    auto answered = std::make_shared<bool>(false);
    hooks_.execute(std::move(hr), [this, alive, answered, id = c.id, sequence, kind, bufferLength,
                                   dataLength](HostReply reply) {
        if (alive.expired() || *answered) {
            return;
        }
        *answered = true;
        finishRequest(id, sequence, kind, bufferLength, dataLength, std::move(reply));
    });
}

void DriverLinkServer::handleEcho(Client& c, std::uint32_t sequence, const EchoRequest& request) {
    if (!hooks_.echo) {
        send(c, Frame{sequence, EchoReply{EchoOutcome::NotRunning, 0}});
        return;
    }
    // Like an information request: nothing more is read from the client
    // until the echo is answered, so each connection has one in flight.
    c.inFlight = true;
    std::weak_ptr<bool> alive = alive_;
    auto answered = std::make_shared<bool>(false);
    hooks_.echo(c.id, request, [this, alive, answered, id = c.id, sequence](EchoReply reply) {
        if (alive.expired() || *answered) {
            return;
        }
        *answered = true;
        finishEcho(id, sequence, reply);
    });
}

// inFlight is cleared before sending, so updateInterest turns EPOLLIN back on; reading resumes
// unless this client's dispatch is still running.
void DriverLinkServer::finishEcho(std::uint64_t id, std::uint32_t sequence, EchoReply reply) {
    Depth depth(*this);
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = *it->second;
    c.inFlight = false;
    c.lastActivity = clock_.now();
    send(c, Frame{sequence, reply});
    if (!c.dead && !c.dispatching) {
        processInput(c);
    }
}

// A query returns its buffer at bufferLength and a set no output; the data area always returns at
// the size sent. A query with bufferLength 8 whose handler left 6 bytes replies with those 6 and 2
// zeros.
void DriverLinkServer::finishRequest(std::uint64_t id, std::uint32_t sequence, RequestKind kind,
                                     std::size_t bufferLength, std::size_t dataLength,
                                     HostReply reply) {
    Depth depth(*this);
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;  // the client left; its answer goes nowhere
    }
    Client& c = *it->second;
    InfoReply answer;
    answer.status = reply.status;
    answer.bytesDone = reply.bytesDone;
    answer.bytesNeeded = reply.bytesNeeded;
    if (kind == RequestKind::Query) {
        answer.output = std::move(reply.buffer);
        answer.output.resize(bufferLength, 0);
    }
    answer.dataArea = std::move(reply.dataArea);
    answer.dataArea.resize(dataLength, 0);
    c.inFlight = false;
    c.lastActivity = clock_.now();
    send(c, Frame{sequence, std::move(answer)});
    if (!c.dead && !c.dispatching) {
        processInput(c);
    }
}

// The queue is emptied whenever it is fully sent, so it grows only while the client lags; past
// maxQueuedBytes unsent the client is closed without a Goodbye.
void DriverLinkServer::send(Client& c, const Frame& frame) {
    if (c.dead) {
        return;
    }
    auto bytes = encodeFrame(frame);
    if (!bytes) {
        closeClient(c, "internal error: an answer over the protocol's limits", true);
        return;
    }
    if (c.outSent == c.out.size()) {
        c.out.clear();
        c.outSent = 0;
    }
    c.out.insert(c.out.end(), bytes->begin(), bytes->end());
    if (c.out.size() - c.outSent > options_.maxQueuedBytes) {
        closeClient(c, "the client does not read what the host sends it", false);
        return;
    }
    flush(c);
}

// On EAGAIN, updateInterest asks for EPOLLOUT, so onClientEvent calls flush again when the socket
// drains; a zero-byte send or other error closes the client.
void DriverLinkServer::flush(Client& c) {
    while (!c.dead && c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.outSent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        closeClient(c, {}, false);  // the client left
        return;
    }
    if (c.outSent == c.out.size()) {
        c.out.clear();
        c.outSent = 0;
    }
    updateInterest(c);
}

// Without EPOLLIN while a request is in flight, further frames wait in the socket; interest is
// updated only when epoll_ctl succeeds.
void DriverLinkServer::updateInterest(Client& c) {
    if (c.dead) {
        return;
    }
    std::uint32_t want = EPOLLRDHUP;
    if (!c.inFlight) {
        want |= EPOLLIN;
    }
    if (c.outSent < c.out.size()) {
        want |= EPOLLOUT;
    }
    if (want == c.interest) {
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = c.id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev) == 0) {
        c.interest = want;
    }
}

// Does nothing a second time because of dead. The descriptor leaves epoll before it is closed, and
// the Client moves to dead_ so references held by callers stay valid until reaped.
void DriverLinkServer::closeClient(Client& c, std::string_view reason, bool sayGoodbye) {
    if (c.dead) {
        return;
    }
    if (!reason.empty()) {
        log(fmt::format("closing the connection of {}: {}", who(c), reason));
    }
    if (sayGoodbye) {
        std::string text(reason.substr(0, kMaxTextBytes));
        if (auto bytes = encodeFrame(Frame{0, Goodbye{std::move(text)}})) {
            [[maybe_unused]] ssize_t n =
                ::send(c.fd, bytes->data(), bytes->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;
    c.dead = true;
    if (hooks_.clientGone) {
        hooks_.clientGone(c.id);
    }
    auto it = clients_.find(c.id);
    if (it != clients_.end()) {
        dead_.push_back(std::move(it->second));
        clients_.erase(it);
    }
    if (depth_ == 0) {
        reap();
    }
}

// Only clients with no request in flight are timed. A stalled one has waited frameTimeout for the
// rest of a frame and gets a logged Goodbye; an idle one is no subscriber, has no partial frame or
// queued output, and gets an unlogged Goodbye starting with kIdleReason.
void DriverLinkServer::checkStalledFrames() {
    const Micros now = clock_.now();
    std::vector<std::uint64_t> stalled;
    std::vector<std::uint64_t> idle;
    for (const auto& [id, c] : clients_) {
        if (!c->inFlight && c->partialSince && now - *c->partialSince >= options_.frameTimeout) {
            stalled.push_back(id);
        } else if (!c->inFlight && !c->subscriber && !c->partialSince &&
                   c->outSent == c->out.size() && now - c->lastActivity >= options_.idleTimeout) {
            idle.push_back(id);
        }
    }
    for (std::uint64_t id : idle) {
        auto it = clients_.find(id);
        if (it != clients_.end()) {
            // Not logged: a client that comes back connects again unnoticed.
            const std::string reason =
                fmt::format("{} for {} s", kIdleReason, options_.idleTimeout / 1'000'000);
            if (auto bytes = encodeFrame(Frame{0, Goodbye{reason}})) {
                [[maybe_unused]] ssize_t n = ::send(it->second->fd, bytes->data(), bytes->size(),
                                                    MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            closeClient(*it->second, {}, false);
        }
    }
    for (std::uint64_t id : stalled) {
        auto it = clients_.find(id);
        if (it != clients_.end()) {
            closeClient(*it->second,
                        fmt::format("truncated message: a frame was not completed within {} ms",
                                    options_.frameTimeout / 1000),
                        true);
        }
    }
}

// Events go with sequence 0 to each subscriber; the name stays empty when the index is not in the
// list. Ids are collected first because send may close and erase a client.
void DriverLinkServer::broadcast(CardEvent event, std::uint32_t index) {
    Depth depth(*this);
    EventMessage message;
    message.event = event;
    message.adapter = index;
    if (hooks_.adapters) {
        const std::vector<AdapterEntry> list = clamped(hooks_.adapters());
        for (const AdapterEntry& a : list) {
            if (a.index == index) {
                message.deviceName = a.deviceName;
            }
        }
    }
    std::vector<std::uint64_t> subscribers;
    for (const auto& [id, c] : clients_) {
        if (c->subscriber) {
            subscribers.push_back(id);
        }
    }
    for (std::uint64_t id : subscribers) {
        auto it = clients_.find(id);
        if (it != clients_.end()) {
            send(*it->second, Frame{0, message});
        }
    }
}

void DriverLinkServer::adapterInserted(std::uint32_t index) {
    broadcast(CardEvent::Inserted, index);
}

void DriverLinkServer::adapterRemoved(std::uint32_t index) {
    broadcast(CardEvent::Removed, index);
}

}  // namespace corvex::driverlink
