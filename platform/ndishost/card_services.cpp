// The PC Card services client library (platform/cardservices.h) over the
// machine's card services, and the delivery of their events to the miniport
// in the host's serialized context.
#include <algorithm>
#include <memory>
#include <set>

#include "platform/cardservices.h"
#include "platform/ndishost/host_core.h"

namespace corvex::cardservices {

// Per-open state behind a PCS_CONNECTION. The host's cardServicesConnections list owns it through
// a shared_ptr, and the driver holds only the raw pointer, which CsClose invalidates by dropping
// that owner.
struct CS_CONNECTION {
    CS_CONNECTION() = default;
    CS_CONNECTION(const CS_CONNECTION&) = delete;
    CS_CONNECTION& operator=(const CS_CONNECTION&) = delete;
    // A connection the driver never closed goes with the host: its clients
    // hear nothing more, so no event reaches a host that is gone.
    ~CS_CONNECTION() { clients->clear(); }

    // The host that opened the connection; servicesOf refuses the connection whenever a different
    // host is active.
    ndishost::HostCore* core = nullptr;
    CardServices* services = nullptr;
    // Set only when the services' vendor string matched at open; every CsVendor* call returns
    // CS_UNSUPPORTED_FUNCTION without it.
    bool softex = false;
    // Read once at open and handed out by CsVendorInternalRevision.
    std::uint32_t revision = 0;
    // Registered clients; an event queued for a client that has gone by the
    // time it would run is dropped.
    std::shared_ptr<std::set<std::uint16_t>> clients = std::make_shared<std::set<std::uint16_t>>();
};

namespace {

// Every Cs* call except CsOpen, CsClose and CsIsSoftex goes through this, and a null result
// becomes CS_BAD_HANDLE.
CardServices* servicesOf(PCS_CONNECTION c) {
    if (c == nullptr || c->core == nullptr || ndishost::HostCore::active() != c->core) {
        return nullptr;
    }
    return c->services;
}

// Runs one event through the client's callback. The callback is driver code:
// it runs as a handler, so nothing else of the driver runs beside it.
void runCallback(ndishost::HostCore& core, CS_CALLBACK callback, void* clientData,
                 const CardEvent& event) {
    // After the callback returns, done receives args.Event as it stands then, so a value the
    // callback writes there is reported back to whoever raised the event.
    tagCallBackArgs args;
    args.Buffer = event.buffer;
    args.BufferSize = event.bufferSize;
    args.Socket = event.socket;
    args.Event = event.code;
    args.ClientData = clientData;
    {
        // The scope closes before done runs, so done is not called in handler state.
        ndishost::HostCore::HandlerScope scope(core);
        callback(&args);
    }
    if (event.done) {
        event.done(args.Event);
    }
}

}  // namespace

// Requires an active host with card services and the exact device name. The connection stays valid
// until CsClose, or until the host's list is destroyed.
PCS_CONNECTION CsOpen(std::string_view device) {
    ndishost::HostCore* core = ndishost::HostCore::active();
    if (core == nullptr || core->machine.cardServices == nullptr || device != kCardServicesDevice) {
        return nullptr;
    }
    auto connection = std::make_shared<CS_CONNECTION>();
    connection->core = core;
    connection->services = core->machine.cardServices;
    CS_INFO info;
    // The revision is asked for only from the matching vendor; other services leave it at 0.
    if (connection->services->getInfo(info) == CS_SUCCESS && info.VendorString == kSoftexVendor) {
        connection->softex = true;
        connection->services->internalRevision(connection->revision);
    }
    core->cardServicesConnections.push_back(connection);
    return connection.get();
}

// Works on the list of whichever host is active. Erasing the last owner destroys the connection,
// so the pointer must not be used afterwards.
void CsClose(PCS_CONNECTION connection) {
    ndishost::HostCore* core = ndishost::HostCore::active();
    if (connection == nullptr || core == nullptr) {
        return;
    }
    auto& list = core->cardServicesConnections;
    // Clients left registered hear nothing more.
    connection->clients->clear();
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [connection](const std::shared_ptr<void>& p) { return p.get() == connection; }),
               list.end());
}

bool CsIsSoftex(PCS_CONNECTION connection) {
    return connection != nullptr && connection->softex;
}

RETCODE CsGetCardServicesInfo(PCS_CONNECTION connection, CS_INFO* info) {
    CardServices* s = servicesOf(connection);
    return s == nullptr || info == nullptr ? CS_BAD_HANDLE : s->getInfo(*info);
}

// A missing connection is reported as CS_BAD_HANDLE ahead of any argument error, which is reported
// as CS_BAD_ARGS.
RETCODE CsRegisterClient(PCS_CONNECTION connection, const REGISTER_CLIENT* args,
                         std::uint16_t* handle) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr || args == nullptr || handle == nullptr || args->Callback == nullptr) {
        return s == nullptr ? CS_BAD_HANDLE : CS_BAD_ARGS;
    }
    ndishost::HostCore* core = connection->core;
    const CS_CALLBACK callback = args->Callback;
    void* clientData = args->ClientData;
    auto clients = connection->clients;
    // The sink is built before registerClient produces the handle, so it reads the handle through
    // this shared cell, which is filled in only on success.
    auto handleCell = std::make_shared<std::uint16_t>(0);
    EventSink sink = [core, callback, clientData, clients, handleCell](CardEvent event) {
        // A dropped event still has done called with CS_SUCCESS, so whoever raised it gets an
        // answer.
        if (clients->count(*handleCell) == 0) {
            if (event.done) {
                event.done(CS_SUCCESS);
            }
            return;
        }
        // Outside a handler, the callback runs at once on the calling thread.
        if (!core->inHandler()) {
            runCallback(*core, callback, clientData, event);
            return;
        }
        // Inside a handler (an event raised during one of the driver's own
        // stalls): queued like a timer callback, run once the handler returns.
        std::lock_guard<std::mutex> lock(core->inboxMutex);
        core->inbox.push_back([core, callback, clientData, clients, handleCell, event] {
            // Checked again when the queued job runs, because the client may have been
            // deregistered, or its connection closed, while it waited.
            if (clients->count(*handleCell) == 0) {
                if (event.done) {
                    event.done(CS_SUCCESS);
                }
                return;
            }
            runCallback(*core, callback, clientData, event);
        });
    };
    std::uint16_t h = 0;
    const RETCODE rc = s->registerClient(*args, std::move(sink), h);
    // On failure nothing is added to the set and *handle is left untouched.
    if (rc == CS_SUCCESS) {
        *handleCell = h;
        clients->insert(h);
        *handle = h;
    }
    return rc;
}

RETCODE CsDeregisterClient(PCS_CONNECTION connection, std::uint16_t handle) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr) {
        return CS_BAD_HANDLE;
    }
    // Removed from the set before the services are told, so events already queued for this handle
    // are dropped whatever the services return.
    connection->clients->erase(handle);
    return s->deregisterClient(handle);
}

RETCODE CsReadTuple(PCS_CONNECTION connection, std::uint16_t handle, std::uint16_t socket,
                    std::uint8_t code, std::uint8_t* buffer, std::uint16_t size,
                    std::uint16_t* length) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr || buffer == nullptr || length == nullptr) {
        return s == nullptr ? CS_BAD_HANDLE : CS_BAD_ARGS;
    }
    // The number of bytes written is reported through length.
    return s->readTuple(handle, socket, code, buffer, size, *length);
}

RETCODE CsRequestIO(PCS_CONNECTION connection, std::uint16_t handle, IO_REQ* req) {
    CardServices* s = servicesOf(connection);
    // A null request is also answered CS_BAD_HANDLE, not CS_BAD_ARGS; the other request calls
    // below follow the same rule.
    return s == nullptr || req == nullptr ? CS_BAD_HANDLE : s->requestIo(handle, *req);
}

RETCODE CsReleaseIO(PCS_CONNECTION connection, std::uint16_t handle, IO_REQ* req) {
    CardServices* s = servicesOf(connection);
    return s == nullptr || req == nullptr ? CS_BAD_HANDLE : s->releaseIo(handle, *req);
}

RETCODE CsRequestIRQ(PCS_CONNECTION connection, std::uint16_t handle, IRQ_REQ* req) {
    CardServices* s = servicesOf(connection);
    return s == nullptr || req == nullptr ? CS_BAD_HANDLE : s->requestIrq(handle, *req);
}

RETCODE CsReleaseIRQ(PCS_CONNECTION connection, std::uint16_t handle, IRQ_REQ* req) {
    CardServices* s = servicesOf(connection);
    return s == nullptr || req == nullptr ? CS_BAD_HANDLE : s->releaseIrq(handle, *req);
}

RETCODE CsRequestConfiguration(PCS_CONNECTION connection, std::uint16_t handle, CONFIG_REQ* req) {
    CardServices* s = servicesOf(connection);
    return s == nullptr || req == nullptr ? CS_BAD_HANDLE : s->requestConfiguration(handle, *req);
}

RETCODE CsReleaseConfiguration(PCS_CONNECTION connection, std::uint16_t handle,
                               std::uint16_t socket) {
    CardServices* s = servicesOf(connection);
    return s == nullptr ? CS_BAD_HANDLE : s->releaseConfiguration(handle, socket);
}

RETCODE CsVendorAvailableIO(PCS_CONNECTION connection, std::uint16_t handle, IO_RANGE_REQ* req) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr || req == nullptr) {
        return CS_BAD_HANDLE;
    }
    // The services are called only for the matching vendor.
    return connection->softex ? s->availableIo(handle, *req) : CS_UNSUPPORTED_FUNCTION;
}

RETCODE CsVendorReportCardStatus(PCS_CONNECTION connection, std::uint16_t handle,
                                 std::uint16_t socket, std::uint32_t status) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr) {
        return CS_BAD_HANDLE;
    }
    return connection->softex ? s->reportCardStatus(handle, socket, status)
                              : CS_UNSUPPORTED_FUNCTION;
}

RETCODE CsVendorReportNetworkDevice(PCS_CONNECTION connection, std::uint16_t handle,
                                    const std::uint8_t* record, std::uint32_t length) {
    CardServices* s = servicesOf(connection);
    if (s == nullptr || record == nullptr) {
        return CS_BAD_HANDLE;
    }
    return connection->softex ? s->reportNetworkDevice(handle, record, length)
                              : CS_UNSUPPORTED_FUNCTION;
}

// Serves the revision cached at open, without calling the services.
RETCODE CsVendorInternalRevision(PCS_CONNECTION connection, std::uint32_t* revision) {
    if (servicesOf(connection) == nullptr || revision == nullptr) {
        return CS_BAD_HANDLE;
    }
    if (!connection->softex) {
        return CS_UNSUPPORTED_FUNCTION;
    }
    *revision = connection->revision;
    return CS_SUCCESS;
}

}  // namespace corvex::cardservices
