/*
 * Connects the NDIS host to the server's hooks. It lists adapters with a presence flag kept here,
 * and passes requests to the host's query or set. A request that carries a data area holds the
 * single lent area from start to answer; further area requests queue in FIFO order and each starts
 * from the previous one's completion. Requests without an area run at once. A shared alive_ flag
 * lets a completion that arrives after the bridge is gone deliver its reply without touching the
 * bridge's state.
 */
#include "platform/driverlink/host_bridge.h"

namespace corvex::driverlink {

BusKind busKindOf(ndis::NDIS_INTERFACE_TYPE bus) {
    switch (bus) {
        case ndis::NdisInterfacePci:
            return BusKind::Pci;
        case ndis::NdisInterfaceIsa:
            return BusKind::Isa;
        default:
            // Every bus type other than PCI and ISA is reported as PcCard.
            return BusKind::PcCard;
    }
}

HostBridge::HostBridge(ndishost::NdisHost& host, LendFn lend, WithdrawFn withdraw)
    : host_(host), lend_(lend), withdraw_(withdraw), alive_(std::make_shared<bool>(true)) {}

HostBridge::~HostBridge() = default;

ServerHooks HostBridge::hooks(WorldFn world) {
    ServerHooks h;
    // These hooks capture `this`, so the bridge must outlive every use of them.
    h.adapters = [this] { return adapters(); };
    h.execute = [this](HostRequest r, HostReplyFn done) { execute(std::move(r), std::move(done)); };
    h.world = std::move(world);
    return h;
}

void HostBridge::setPresent(ndishost::AdapterId id, bool present) {
    if (id >= absent_.size()) {
        // absent_ grows on demand. New slots default to present, and ids never marked stay
        // present.
        absent_.resize(id + 1, false);
    }
    absent_[id] = !present;
}

std::vector<AdapterEntry> HostBridge::adapters() const {
    std::vector<AdapterEntry> list;
    for (ndishost::AdapterId id = 0; id < host_.adapterCount(); ++id) {
        const ndishost::AdapterInfo info = host_.adapter(id);
        AdapterEntry a;
        a.index = static_cast<std::uint32_t>(id);
        a.bus = busKindOf(info.bus);
        // Ids beyond absent_ count as present.
        a.present = id >= absent_.size() || !absent_[id];
        a.running = info.state == ndishost::AdapterState::Running;
        a.deviceName = info.instance;
        list.push_back(std::move(a));
    }
    return list;
}

void HostBridge::execute(HostRequest request, HostReplyFn done) {
    if (request.dataArea.empty()) {
        run(std::move(request), std::move(done));
        return;
    }
    if (lent_) {
        // Only area-carrying requests wait, and they wait in arrival order.
        waiting_.push_back(Waiting{std::move(request), std::move(done)});
        return;
    }
    run(std::move(request), std::move(done));
}

void HostBridge::run(HostRequest request, HostReplyFn done) {
    // The area lives until the answer comes, wherever the host keeps the
    // request meanwhile.
    auto area = std::make_shared<std::vector<std::uint8_t>>(std::move(request.dataArea));
    const ndis::ULONG address = request.dataAddress;
    bool loaned = false;
    if (!area->empty()) {
        // lent_ is set even when lend_ is missing or fails, so serialization still holds. `loaned`
        // records whether withdraw must undo a real loan.
        lent_ = true;
        loaned = lend_ != nullptr &&
                 lend_(address, area->data(), static_cast<ndis::ULONG>(area->size()));
    }
    const bool hasArea = !area->empty();
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive, area, address, loaned, hasArea, withdraw = withdraw_,
                   done = std::move(done)](const ndishost::RequestResult& result) {
        if (loaned && withdraw != nullptr) {
            withdraw(address);
        }
        HostReply reply;
        reply.status = result.status;
        reply.bytesDone = result.bytesDone;
        reply.bytesNeeded = result.bytesNeeded;
        reply.buffer = result.buffer;
        reply.dataArea = std::move(*area);
        done(std::move(reply));
        // Requests without an area never set lent_, so they leave the queue alone. An expired flag
        // means the bridge is gone.
        if (!hasArea || alive.expired()) {
            return;
        }
        lent_ = false;
        if (!waiting_.empty()) {
            Waiting next = std::move(waiting_.front());
            waiting_.pop_front();
            // The next queued request starts from inside this completion, so a queue drains as a
            // chain of completions.
            run(std::move(next.request), std::move(next.done));
        }
    };
    if (request.kind == RequestKind::Set) {
        host_.set(request.adapter, request.code, std::move(request.buffer), std::move(finish));
    } else {
        host_.query(request.adapter, request.code, std::move(request.buffer), std::move(finish));
    }
}

}  // namespace corvex::driverlink
