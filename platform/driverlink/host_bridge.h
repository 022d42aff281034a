// The server's hooks for the NDIS host (platform/ndishost): the adapters as
// the host numbers them, each request through the host's request entry in
// its adapter's serialized context, and the caller's data area lent to the
// driver for the time of its request.
//
// Data areas. The record, register and memory requests name the caller's
// memory by the address the caller wrote into the information buffer. The
// bridge lends the caller's bytes to the driver under that address (through
// the driver's lend and withdraw entries) from just before the request is
// handed to the host until its answer comes, and returns them as the driver
// left them. All clients name their areas by addresses of their own choosing,
// so two loans could collide: the bridge keeps one request with a data area
// with the host at a time and queues the others, in order. Requests without
// a data area go to the host at once. A loan the driver refuses (a range past
// 4 GB) leaves the request without its area, and the driver answers -1.
//
// Everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/driverlink/server.h"
#include "platform/ndis.h"
#include "platform/ndishost/host.h"

namespace corvex::driverlink {

// The bus of an adapter as the protocol names it.
BusKind busKindOf(ndis::NDIS_INTERFACE_TYPE bus);

class HostBridge {
  public:
    using LendFn = bool (*)(ndis::ULONG address, ndis::UCHAR* bytes, ndis::ULONG length);
    using WithdrawFn = void (*)(ndis::ULONG address);
    using WorldFn = std::function<WorldReply(const WorldRequest&)>;

    HostBridge(ndishost::NdisHost& host, LendFn lend, WithdrawFn withdraw);
    ~HostBridge();
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // Hooks for a DriverLinkServer; `world` answers the world controls (empty:
    // none). The bridge must outlive the server.
    ServerHooks hooks(WorldFn world = {});

    // Card presence, as the world's card events tell it (all present at first).
    void setPresent(ndishost::AdapterId id, bool present);

  private:
    struct Waiting {
        HostRequest request;
        HostReplyFn done;
    };

    std::vector<AdapterEntry> adapters() const;
    void execute(HostRequest request, HostReplyFn done);
    void run(HostRequest request, HostReplyFn done);

    ndishost::NdisHost& host_;
    LendFn lend_;
    WithdrawFn withdraw_;
    std::vector<bool> absent_;
    bool lent_ = false;  // a request with a data area is with the host
    std::deque<Waiting> waiting_;
    std::shared_ptr<bool> alive_;
};

}  // namespace corvex::driverlink
