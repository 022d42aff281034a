// Sends: frames queued per adapter, handed to the Send handler as header and
// payload buffers, offered again after a refusal for resources, completed.
#include <algorithm>
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

void HostCore::enqueueSend(HostAdapter& a, std::vector<std::uint8_t> frame,
                           NdisHost::SendDone done) {
    if (a.state != AdapterState::Running || a.stopping) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_READY);
        }
        return;
    }
    auto p = std::make_unique<HostPacket>();
    p->data = std::move(frame);
    p->done = std::move(done);
    // A protocol hands the header and the payload as separate buffers.
    const std::size_t split = std::min(p->data.size(), kEthernetHeader);
    UINT count = 0;
    if (split > 0) {
        p->buffers[count++] = NDIS_BUFFER{nullptr, p->data.data(), 0, static_cast<UINT>(split)};
    }
    if (p->data.size() > split) {
        p->buffers[count++] = NDIS_BUFFER{nullptr, p->data.data() + split, 0,
                                          static_cast<UINT>(p->data.size() - split)};
    }
    for (UINT i = 0; i + 1 < count; ++i) {
        p->buffers[i].Next = &p->buffers[i + 1];
    }
    p->packet.Private.Head = count > 0 ? &p->buffers[0] : nullptr;
    p->packet.Private.Tail = count > 0 ? &p->buffers[count - 1] : nullptr;
    // Marks the packet's cached counts as not yet computed.
    p->packet.Private.ValidCounts = FALSE;
    a.sendQueue.push_back(std::move(p));
    postSends(a);
}

void HostCore::postSends(HostAdapter& a) {
    // sendPosted keeps at most one runSends item on the queue at a time.
    if (a.sendPosted || a.sendQueue.empty()) {
        return;
    }
    a.sendPosted = true;
    post(a, [this, &a] {
        // Cleared before running, so a send queued while this run is under way can post a new run.
        a.sendPosted = false;
        runSends(a);
    });
}

void HostCore::runSends(HostAdapter& a) {
    // Cleared on each run; a RESOURCES refusal sets it again, which makes runInterrupt call
    // postSends.
    a.sendBlocked = false;
    if (driver.chars.SendHandler == nullptr) {
        // Without a Send handler, every queued frame fails with NOT_SUPPORTED.
        for (auto& p : std::exchange(a.sendQueue, {})) {
            if (p->done) {
                p->done(NDIS_STATUS_NOT_SUPPORTED);
            }
        }
        return;
    }
    // Sending stops during a reset or a halt; finishReset calls postSends to start again.
    while (!a.sendQueue.empty() && !a.resetting && !a.stopping &&
           a.state == AdapterState::Running) {
        // The packet moves into inDriver before the call, so a completeSend made during the
        // handler can find it.
        a.inDriver.push_back(std::move(a.sendQueue.front()));
        a.sendQueue.pop_front();
        HostPacket* p = a.inDriver.back().get();
        NDIS_STATUS status;
        // sendingNow tells completeSend to leave this entry in place; the loop erases it below
        // after seeing completed.
        a.sendingNow = p;
        {
            HandlerScope scope(*this);
            status = driver.chars.SendHandler(a.context, &p->packet, 0);
        }
        a.sendingNow = nullptr;
        auto it = std::find_if(a.inDriver.begin(), a.inDriver.end(),
                               [&](const auto& q) { return q.get() == p; });
        if (it == a.inDriver.end()) {
            continue;  // the adapter was halted meanwhile
        }
        if (p->completed) {
            a.inDriver.erase(it);
            continue;
        }
        // A pending packet stays in inDriver until completeSend answers it.
        if (status == NDIS_STATUS_PENDING) {
            continue;
        }
        if (status == NDIS_STATUS_RESOURCES) {
            // Offered again after the next completion or interrupt.
            a.sendQueue.push_front(std::move(*it));
            a.inDriver.erase(it);
            a.sendBlocked = true;
            return;
        }
        // Any other status returned at once is the packet's final result.
        auto owned = std::move(*it);
        a.inDriver.erase(it);
        owned->completed = true;
        if (owned->done) {
            owned->done(status);
        }
    }
}

void HostCore::completeSend(HostAdapter& a, PNDIS_PACKET packet, NDIS_STATUS status) {
    // The completion is matched by the NDIS_PACKET's address against the packets the driver holds.
    auto it = std::find_if(a.inDriver.begin(), a.inDriver.end(),
                           [&](const auto& q) { return &q->packet == packet; });
    // A duplicate completion or an unknown packet is only logged.
    if (it == a.inDriver.end() || (*it)->completed) {
        logf("{}: send completion for a packet the driver does not hold", a.instance);
        return;
    }
    HostPacket* p = it->get();
    p->completed = true;
    // done is taken out first, so an entry kept because its Send call is still running cannot be
    // answered twice.
    auto done = std::move(p->done);
    if (p != a.sendingNow) {
        a.inDriver.erase(it);
    }
    if (done) {
        done(status);
    }
    // A completion frees room in the driver, so queued frames, including one refused for
    // resources, are offered again.
    if (!a.sendQueue.empty()) {
        postSends(a);
    }
}

}  // namespace corvex::ndishost
