// The driver host's end of the client socket: accepts clients, reads their
// frames, checks each request against the caller's credentials, hands it to
// the host, and sends the answer back; tells subscribed clients when a card
// enters or leaves its slot; passes world controls to the simulated world.
//
// Threading. The server has no thread of its own: everything runs on the
// host's thread, from service(), which does whatever is ready and never
// blocks. The host's loop watches pollFd() (an epoll descriptor that becomes
// readable when a client has something for the server) next to its clock:
//
//     while (running) {
//         clock.runDue();
//         host.pump();
//         server.service();
//         server.waitForActivity(time until the clock's next deadline, at most 20 ms);
//     }
//
// Requests. The host runs each request in its adapter's serialized context
// (one at a time per adapter) and calls `done` exactly once, on its thread,
// possibly before `execute` returns. Until then the server reads nothing more
// from that client. A client that goes away meanwhile is forgotten at once;
// its answer, when it comes, is dropped.
//
// Robustness. A frame with a bad header, an impossible field, a payload over
// the limit, or one left unfinished (the client closes inside it, or does not
// complete it within `frameTimeout`) closes that client's connection with a
// logged reason and a Goodbye; nothing else changes. A client that does not
// read what the server sends it (over `maxQueuedBytes`) is closed the same way.
//
// Fairness. No user can take the socket from the others: an ordinary user
// holds at most `maxClientsPerUser` connections, and ordinary users together
// leave `reservedForPrivileged` of the `maxClients` places to root, the host's
// user and the privileged group. A client turned away is told "too many
// clients" (kTooManyClientsReason) before the connection closes. A connection
// that has no request with the host, no unfinished frame and no event
// subscription is closed after `idleTimeout`; clients connect again on their
// next call. Refusals are logged at most a few per user and window, the rest
// counted (RefusalLog). When the process runs out of descriptors the server
// stops accepting for `acceptBackoff`, says so once, and tries again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/driverlink/access.h"
#include "platform/driverlink/listener.h"
#include "platform/driverlink/protocol.h"
#include "platform/driverlink/refusal_log.h"

namespace corvex::driverlink {

// One information request as the host runs it.
struct HostRequest {
    std::uint64_t client = 0;  // the connection that made it (see ServerHooks::clientGone)
    std::uint32_t adapter = 0;
    RequestKind kind = RequestKind::Query;
    std::uint32_t code = 0;
    // The information buffer, exactly the request's buffer length: the
    // caller's input followed by zeros. Empty = a null buffer of length 0.
    std::vector<std::uint8_t> buffer;
    // The caller's data area, presented to the driver at `dataAddress`.
    std::uint32_t dataAddress = 0;
    std::vector<std::uint8_t> dataArea;
};

struct HostReply {
    std::uint32_t status = kStatusSuccess;
    std::uint32_t bytesDone = 0;
    std::uint32_t bytesNeeded = 0;
    std::vector<std::uint8_t> buffer;    // as the handler left it
    std::vector<std::uint8_t> dataArea;  // as the driver left it
};

using HostReplyFn = std::function<void(HostReply)>;

// What the host hands the server.
struct ServerHooks {
    // The adapters, numbered as requests name them. An unknown adapter in a
    // request is the host's to answer (NDIS_STATUS_ADAPTER_NOT_FOUND).
    std::function<std::vector<AdapterEntry>()> adapters;
    // Runs one request in the adapter's serialized context.
    std::function<void(HostRequest, HostReplyFn)> execute;
    // Eject, insert, move, access point on or off. Empty: no world.
    std::function<WorldReply(const WorldRequest&)> world;
    // Sends one ICMP echo through the adapter and calls `done` exactly once,
    // on the host's thread, with its outcome (possibly before returning).
    // `client` as in requests. Empty: every echo answers "not running".
    std::function<void(std::uint64_t client, const EchoRequest&,
                       std::function<void(EchoReply)> done)>
        echo;
    // A connection closed (the client left, was closed, or the server
    // stopped): `client` as in its requests. May be empty.
    std::function<void(std::uint64_t client)> clientGone;
};

struct ServerOptions {
    std::filesystem::path socketPath;  // empty: driverSocketPath()
    AccessPolicy policy = AccessPolicy::forThisProcess();
    std::size_t maxClients = 64;
    std::size_t maxClientsPerUser = 16;
    std::size_t reservedForPrivileged = 8;
    Micros frameTimeout = 10'000'000;
    Micros idleTimeout = 60'000'000;
    Micros acceptBackoff = 100'000;
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
    RefusalLog::Limits refusalLog;
};

using ServerLogFn = std::function<void(std::string_view)>;

class DriverLinkServer {
  public:
    DriverLinkServer(Clock& clock, ServerHooks hooks, ServerOptions options = {},
                     ServerLogFn log = {});
    ~DriverLinkServer();
    DriverLinkServer(const DriverLinkServer&) = delete;
    DriverLinkServer& operator=(const DriverLinkServer&) = delete;

    // Opens the socket. Returns what is wrong when it cannot.
    std::optional<std::string> start();
    // Closes every connection and the socket (the path is removed).
    void stop();

    // Readable when service() has something to do.
    int pollFd() const { return epoll_; }
    // Does everything that is ready now. Never blocks.
    void service();
    // Waits in poll() on pollFd() for at most `maxWait`, for a host loop that
    // has nothing due before then. True when there is something to service.
    bool waitForActivity(Micros maxWait);

    // Card events, from the host's thread.
    void adapterInserted(std::uint32_t index);
    void adapterRemoved(std::uint32_t index);

    std::size_t clientCount() const;
    // Clients that subscribed to card events.
    std::size_t subscriberCount() const;
    const std::filesystem::path& socketPath() const { return listener_.path(); }

  private:
    struct Client;
    struct Depth;

    void acceptClients();
    void onClientEvent(std::uint64_t id, std::uint32_t events);
    void processInput(Client& c);
    void dispatch(Client& c, Frame frame);
    void handleInfo(Client& c, std::uint32_t sequence, InfoRequest request);
    void handleEcho(Client& c, std::uint32_t sequence, const EchoRequest& request);
    void finishEcho(std::uint64_t id, std::uint32_t sequence, EchoReply reply);
    void finishRequest(std::uint64_t id, std::uint32_t sequence, RequestKind kind,
                       std::size_t bufferLength, std::size_t dataLength, HostReply reply);
    void send(Client& c, const Frame& frame);
    void flush(Client& c);
    void updateInterest(Client& c);
    void closeClient(Client& c, std::string_view reason, bool sayGoodbye);
    void broadcast(CardEvent event, std::uint32_t index);
    void checkStalledFrames();
    void checkAcceptPause();
    // Why a new client of `peer` may not connect now; empty when it may.
    std::string refusalFor(const PeerIdentity& peer, bool privileged) const;
    void refuse(uid_t uid, std::function<std::string()> line);
    void reap();
    std::string who(const Client& c) const;
    void log(std::string_view line) const;

    Clock& clock_;
    ServerHooks hooks_;
    ServerOptions options_;
    ServerLogFn log_;
    Listener listener_;
    int epoll_ = -1;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Client>> dead_;
    std::vector<std::uint8_t> readBuffer_;  // used between one recv() and its append
    int depth_ = 0;  // nesting of server code on the stack; clients are freed at 0
    RefusalLog refusals_;
    std::optional<Micros> acceptPausedSince_;  // out of descriptors: accepting resumes later
    bool acceptTroubleLogged_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace corvex::driverlink
