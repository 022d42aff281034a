// Information requests: queued per adapter and handed to the driver one at a
// time; a pending answer holds the next one back until its completion.
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

void HostCore::enqueueRequest(HostAdapter& a, std::unique_ptr<HostRequest> r) {
    // A rejected request is answered at once with ADAPTER_NOT_READY and gets its buffer back.
    if (a.state != AdapterState::Running || a.stopping) {
        if (r->done) {
            r->done(RequestResult{NDIS_STATUS_ADAPTER_NOT_READY, 0, 0, std::move(r->buffer)});
        }
        return;
    }
    a.requests.push_back(std::move(r));
    startNextRequest(a);
}

void HostCore::startNextRequest(HostAdapter& a) {
    // Only one request is with the driver at a time, and none starts during a reset;
    // completeRequest and finishReset call this again.
    if (a.activeRequest || a.requests.empty() || a.resetting) {
        return;
    }
    a.activeRequest = std::move(a.requests.front());
    a.requests.pop_front();
    HostRequest* r = a.activeRequest.get();
    // The item may run after the request was already aborted or completed, so it first checks that
    // r is still the active request.
    post(a, [this, &a, r] {
        if (a.activeRequest.get() != r) {
            return;
        }
        // An empty buffer reaches the driver as a null pointer with length 0.
        void* buffer = r->buffer.empty() ? nullptr : r->buffer.data();
        const auto length = static_cast<ULONG>(r->buffer.size());
        if ((r->isSet ? driver.chars.SetInformationHandler
                      : driver.chars.QueryInformationHandler) == nullptr) {
            completeRequest(a, NDIS_STATUS_NOT_SUPPORTED);
            return;
        }
        NDIS_STATUS status;
        {
            HandlerScope scope(*this);
            status = r->isSet
                         ? driver.chars.SetInformationHandler(a.context, r->oid, buffer, length,
                                                              &r->bytesDone, &r->bytesNeeded)
                         : driver.chars.QueryInformationHandler(a.context, r->oid, buffer, length,
                                                                &r->bytesDone, &r->bytesNeeded);
        }
        // A pending request stays active; its completion comes later through completeRequest,
        // which starts the next one.
        if (status == NDIS_STATUS_PENDING) {
            return;
        }
        // The driver completed the request during the handler and also returned a final status;
        // the first completion stands and this status is only logged.
        if (a.activeRequest.get() != r) {
            logf("{}: request 0x{:08X} was completed and also answered 0x{:08X}", a.instance,
                 r->oid, status);
            return;
        }
        completeRequest(a, status);
    });
}

void HostCore::completeRequest(HostAdapter& a, NDIS_STATUS status) {
    if (!a.activeRequest) {
        logf("{}: a request completion came with no request pending", a.instance);
        return;
    }
    // The slot is emptied before done runs, so startNextRequest can move the next queued request
    // in.
    auto r = std::move(a.activeRequest);
    if (r->done) {
        r->done(RequestResult{status, r->bytesDone, r->bytesNeeded, std::move(r->buffer)});
    }
    startNextRequest(a);
}

}  // namespace corvex::ndishost
