#include "driver/ndis/send.h"

#include <algorithm>
#include <cstring>

#include "driver/hw/bap.h"
#include "driver/hw/control.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

NDIS_STATUS cbSend(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags) {
    (void)Flags;
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    if (CardServicesNotReady(card) || card->FirmwareUpdateMode || !card->TransmitEnabled) {
        return NDIS_STATUS_SUCCESS;
    }
    // A packet the staging area cannot hold (a raised MTU above us) is refused
    // here, before it can block the head of the queue.
    UINT total = 0;
    NdisQueryPacket(Packet, nullptr, nullptr, nullptr, &total);
    if (total > kMaxFrameBytes) {
        return NDIS_STATUS_INVALID_PACKET;
    }
    if (SendQueueFull(card)) {
        if (!FidRingEmpty(card) && DoNextSend(card)) {
            SendQueuePut(card, Packet);
            return NDIS_STATUS_PENDING;
        }
        return NDIS_STATUS_RESOURCES;
    }
    SendQueuePut(card, Packet);
    if (!FidRingEmpty(card)) {
        DoNextSend(card);
    }
    return NDIS_STATUS_PENDING;
}

bool DoNextSend(_CARD* card) {
    if (card->FirmwareUpdateMode || card->Sending || !card->CmdComplete) {
        return false;
    }
    card->Sending = TRUE;
    PNDIS_PACKET packet = SendQueueHead(card);
    if (packet == nullptr) {
        card->Sending = FALSE;
        return false;
    }
    if (!CopyDownPacketPortUShort(card, packet)) {
        card->Sending = FALSE;
        return false;
    }
    SendQueuePop(card);
    // The flag stays set through the completion: a send the protocol makes
    // from inside it queues and returns without draining.
    NdisMSendComplete(card->AdapterHandle, packet, NDIS_STATUS_SUCCESS);
    card->Sending = FALSE;
    return true;
}

bool CopyDownPacketPortUShort(_CARD* card, PNDIS_PACKET packet) {
    if (!card->TransmitEnabled) {
        return false;
    }
    if (!card->Awake) {
        cmdAwaken(card);
        return false;
    }
    UINT physical = 0;
    UINT buffers = 0;
    PNDIS_BUFFER buffer = nullptr;
    UINT total = 0;
    NdisQueryPacket(packet, &physical, &buffers, &buffer, &total);
    if (total == 0) {
        return true;
    }
    if (total > kMaxFrameBytes) {
        return false;
    }
    const ULONG length = std::max<ULONG>(total, kMinFrameBytes);
    if (!XmitOpen(card, length)) {
        return false;
    }
    // The frame is gathered into a cleared staging area, so the padding up to
    // 60 bytes goes out as zeros and nothing of an earlier frame.
    UCHAR staging[kStagingBytes];
    std::memset(staging, 0, length);
    ULONG copied = 0;
    for (UINT n = 0; buffer != nullptr && n < buffers && copied < total; ++n) {
        PVOID address = nullptr;
        UINT size = 0;
        NdisQueryBuffer(buffer, &address, &size);
        const ULONG take = std::min<ULONG>(size, total - copied);
        if (take > 0 && address != nullptr) {
            std::memcpy(staging + copied, address, take);
            copied += take;
        }
        NdisGetNextBuffer(buffer, &buffer);
    }
    X200WriteData(card, X200_DATA1, staging, length);
    return XmitClose(card);
}

}  // namespace corvex::driver
