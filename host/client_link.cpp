#include "host/client_link.h"

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "contract/byte_order.h"
#include "contract/requests.h"
#include "platform/ndishost/caller_memory.h"

namespace corvex::host {

namespace {

// Where the information buffer names the caller's data area, if it does.
std::optional<std::size_t> areaField(std::uint32_t code) {
    using namespace request_layout;
    switch (code) {
        case oid::kRecordRead:
        case oid::kRecordWrite:
        case oid::kRecordWriteIgnoreMac:
            return kRecordAddress;
        case oid::kRegisterRead:
        case oid::kRegisterWrite:
        case oid::kMemoryRead:
        case oid::kMemoryWrite:
            return kRangeAddress;
        default:
            return std::nullopt;
    }
}

driverlink::BusKind busOf(ndis::NDIS_INTERFACE_TYPE bus) {
    switch (bus) {
        case ndis::NdisInterfacePci:
            return driverlink::BusKind::Pci;
        case ndis::NdisInterfaceIsa:
            return driverlink::BusKind::Isa;
        default:
            return driverlink::BusKind::PcCard;
    }
}

// One request in flight: the caller's data area, lent to the driver under an
// address of its own, so that requests of several clients never share one.
struct Flight {
    std::uint32_t lentAt = 0;
    bool lent = false;
    std::vector<std::uint8_t> area;
};

std::uint32_t nextLoanAddress() {
    // Loans sit 256 KB apart (more than any data area) above 16 MB.
    static std::uint32_t slot = 0;
    slot = (slot + 1) % 4096;
    return 0x01000000u + slot * 0x40000u;
}

// The firmware updates each client began and has not started: the driver
// takes an update's blocks only from requests, so one whose client leaves
// before the start would hold the adapter; the host ends it with a reset of
// that adapter (the reset handler ends an update that cannot finish). An
// update whose engine was started runs to its end by itself.
class UpdateOwners {
  public:
    void answered(std::uint64_t client, ndishost::AdapterId adapter, std::uint32_t code,
                  const ndishost::RequestResult& result) {
        const bool accepted = result.status == ndis::NDIS_STATUS_SUCCESS && result.bytesDone == 0;
        if (!accepted) {
            return;
        }
        if (code == oid::kFlashBegin) {
            begun_[client].insert(adapter);
        } else if (code == oid::kFlashStart) {
            // Started by whoever: the engine no longer needs its client.
            for (auto& [owner, adapters] : begun_) {
                adapters.erase(adapter);
            }
        }
    }
    std::set<ndishost::AdapterId> gone(std::uint64_t client) {
        auto it = begun_.find(client);
        if (it == begun_.end()) {
            return {};
        }
        auto adapters = std::move(it->second);
        begun_.erase(it);
        return adapters;
    }

  private:
    std::map<std::uint64_t, std::set<ndishost::AdapterId>> begun_;
};

}  // namespace

driverlink::ServerHooks makeHostHooks(ndishost::NdisHost& host,
                                      std::function<bool(ndishost::AdapterId)> present) {
    driverlink::ServerHooks hooks;
    hooks.adapters = [&host, present] {
        std::vector<driverlink::AdapterEntry> list;
        for (ndishost::AdapterId id = 0; id < host.adapterCount(); ++id) {
            const auto info = host.adapter(id);
            driverlink::AdapterEntry e;
            e.index = static_cast<std::uint32_t>(id);
            e.bus = busOf(info.bus);
            e.running = info.state == ndishost::AdapterState::Running;
            e.present = e.running && (!present || present(id));
            e.deviceName = info.instance;
            list.push_back(std::move(e));
        }
        return list;
    };
    auto owners = std::make_shared<UpdateOwners>();
    hooks.clientGone = [&host, owners](std::uint64_t client) {
        for (ndishost::AdapterId adapter : owners->gone(client)) {
            host.reset(adapter);
        }
    };
    hooks.execute = [&host, owners](driverlink::HostRequest request, driverlink::HostReplyFn done) {
        if (request.adapter >= host.adapterCount()) {
            driverlink::HostReply reply;
            reply.status = driverlink::kStatusAdapterNotFound;
            done(std::move(reply));
            return;
        }
        auto flight = std::make_shared<Flight>();
        flight->area = std::move(request.dataArea);
        std::optional<std::size_t> field;
        if (request.kind == driverlink::RequestKind::Query) {
            field = areaField(request.code);
        }
        if (field && request.buffer.size() < *field + 4) {
            field.reset();
        }
        std::uint32_t callerAddress = 0;
        if (field) {
            // The driver finds the area at an address of this request's own;
            // the caller's address goes back into the buffer of the reply. An
            // address before the caller's area points nowhere.
            callerAddress = loadLe32(request.buffer, *field);
            flight->lentAt = nextLoanAddress();
            flight->lent =
                !flight->area.empty() &&
                ndishost::lendCallerMemory(flight->lentAt, flight->area.data(),
                                           static_cast<std::uint32_t>(flight->area.size()));
            const bool inside = flight->lent && callerAddress >= request.dataAddress &&
                                callerAddress - request.dataAddress <= flight->area.size();
            storeLe32(request.buffer, *field,
                      inside ? flight->lentAt + (callerAddress - request.dataAddress) : 0);
        }
        const bool update = request.kind == driverlink::RequestKind::Query &&
                            (request.code == oid::kFlashBegin || request.code == oid::kFlashStart);
        auto finish = [flight, field, done, callerAddress, owners, update, client = request.client,
                       adapter = static_cast<ndishost::AdapterId>(request.adapter),
                       code = request.code](const ndishost::RequestResult& result) {
            if (update) {
                owners->answered(client, adapter, code, result);
            }
            if (flight->lent) {
                ndishost::withdrawCallerMemory(flight->lentAt);
            }
            driverlink::HostReply reply;
            reply.status = result.status;
            reply.bytesDone = result.bytesDone;
            reply.bytesNeeded = result.bytesNeeded;
            reply.buffer = result.buffer;
            if (field && reply.buffer.size() >= *field + 4) {
                storeLe32(reply.buffer, *field, callerAddress);
            }
            reply.dataArea = std::move(flight->area);
            done(std::move(reply));
        };
        if (request.kind == driverlink::RequestKind::Query) {
            host.query(request.adapter, request.code, std::move(request.buffer), std::move(finish));
        } else {
            host.set(request.adapter, request.code, std::move(request.buffer), std::move(finish));
        }
    };
    return hooks;
}

}  // namespace corvex::host
