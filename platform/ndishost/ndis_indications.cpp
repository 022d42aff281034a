// Indications to the protocols and completions of the requests, sends and
// resets the driver answered as pending.
#include <span>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

// Status buffers are passed to each binding as a byte span; a null StatusBuffer gives an empty
// span whatever StatusBufferSize says.
void NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                         PVOID StatusBuffer, UINT StatusBufferSize) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMIndicateStatus");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    const std::span<const std::uint8_t> buffer =
        StatusBuffer != nullptr
            ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(StatusBuffer),
                                            StatusBufferSize)
            : std::span<const std::uint8_t>();
    core.logf("{}: status 0x{:08X} indicated", a->instance, GeneralStatus);
    // Iterating over a copy keeps the loop valid if a binding's callback changes core.bindings; a
    // binding added during the loop is not called for this status.
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(core.bindings)) {
        b->statusIndicated(a->id, GeneralStatus, buffer);
    }
}

// Status completions go to every binding, using the same copy-then-iterate pattern as the
// indication.
void NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMIndicateStatusComplete");
    if (a == nullptr) {
        return;
    }
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(host()->bindings)) {
        b->statusComplete(a->id);
    }
}

void NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext,
                             PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                             UINT LookaheadBufferSize, UINT PacketSize) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceive");
    if (a == nullptr) {
        return;
    }
    // Receives are not sent to the bindings here: the header, lookahead and sizes go whole to the
    // host core's indicateReceive.
    host()->indicateReceive(*a, MiniportReceiveContext, HeaderBuffer, HeaderBufferSize,
                            LookaheadBuffer, LookaheadBufferSize, PacketSize);
}

void NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceiveComplete");
    if (a == nullptr) {
        return;
    }
    // Copying the binding list here too keeps the loop valid if a receiveComplete callback adds or
    // removes bindings.
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(host()->bindings)) {
        b->receiveComplete(a->id);
    }
}

void NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSendComplete");
    if (a == nullptr) {
        return;
    }
    host()->completeSend(*a, Packet, Status);
}

void NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMQueryInformationComplete");
    if (a == nullptr) {
        return;
    }
    // A query completion is accepted only while a request is active and it is not a set, so a
    // duplicate or mismatched completion is logged and dropped without reaching completeRequest.
    if (!a->activeRequest || a->activeRequest->isSet) {
        host()->logf("{}: query completion with no query pending", a->instance);
        return;
    }
    host()->completeRequest(*a, Status);
}

void NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSetInformationComplete");
    if (a == nullptr) {
        return;
    }
    // This is the mirror of the query check: a set completion needs an active request whose isSet
    // flag is true.
    if (!a->activeRequest || !a->activeRequest->isSet) {
        host()->logf("{}: set completion with no set pending", a->instance);
        return;
    }
    host()->completeRequest(*a, Status);
}

void NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                        BOOLEAN AddressingReset) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMResetComplete");
    if (a == nullptr) {
        return;
    }
    // Any nonzero AddressingReset counts as true.
    host()->finishReset(*a, Status, AddressingReset != FALSE);
}

}  // namespace corvex::ndis
