/*
 * Moves one received frame from the adapter to the protocols. RcvDpc reads the length and Ethernet
 * header into RxBuffer (GetRxHeader) and filters on the destination (RxAddressAccepted). For an
 * accepted frame it pulls the payload in behind the header and acknowledges the receive event,
 * then indicates the frame. The payload stays in RxBuffer after the acknowledgement, so
 * cbTransferData can serve a protocol whose lookahead did not cover it. RxCompletePending links
 * the two: whichever call first hands out the last payload byte sets it, and RcvDpc then indicates
 * receive-complete.
 */
#include "driver/ndis/receive.h"

#include <algorithm>
#include <cstring>

#include "contract/byte_order.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/send.h"

namespace corvex::driver {

namespace {

void AckReceive(_CARD* card) {
    // Clearing EV_RX from PendingEvents as well as acknowledging it keeps the deferred handler
    // from working off the same receive twice.
    X200WriteWord(card, X200_EVACK, EV_RX);
    card->PendingEvents = static_cast<USHORT>(card->PendingEvents & ~EV_RX);
}

}  // namespace

bool GetRxHeader(_CARD* card) {
    UCHAR words[4];
    X200ReadData(card, X200_DATA0, words, sizeof(words));
    const USHORT lengthWord = loadLe16(words + 2);
    // The word counts the payload and 2; anything that leaves no payload or
    // more than the receive buffer holds is no frame.
    const USHORT length = static_cast<USHORT>(lengthWord - 2);
    // The Ethernet header is read even for a frame about to be refused, so Data0 has already moved
    // past it.
    X200ReadData(card, X200_DATA0, card->RxBuffer, kEthernetHeaderBytes);
    if (length == 0 || length > kMaxPayloadBytes) {
        card->RxLength = 0;
        return false;
    }
    card->RxLength = length;
    return true;
}

bool RxAddressAccepted(const _CARD* card) {
    const UCHAR* destination = card->RxBuffer;
    if (std::memcmp(destination, card->CurrentAddress, kMacBytes) == 0) {
        return true;
    }
    // Only the first byte is tested, so any destination starting with 0xFF counts as broadcast.
    // Every other foreign address falls to the multicast rules.
    if (destination[0] == 0xFF) {
        return (card->PacketFilter & NDIS_PACKET_TYPE_BROADCAST) != 0;
    }
    if ((card->PacketFilter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST)) == 0) {
        return false;
    }
    if (card->PacketFilter & NDIS_PACKET_TYPE_ALL_MULTICAST) {
        return true;
    }
    const ULONG count = std::min<ULONG>(card->MulticastCount, kMulticastListSize);
    for (ULONG i = 0; i < count; ++i) {
        if (std::memcmp(destination, card->MulticastList[i], kMacBytes) == 0) {
            return true;
        }
    }
    return false;
}

void CopyUpPacketUShort(_CARD* card, UCHAR* destination, ULONG length) {
    X200ReadData(card, X200_DATA0, destination, length);
}

INDICATE_STATUS IndicatePacket(_CARD* card) {
    // With a lookahead of 242 and a payload of 1000 bytes, protocols see 242 bytes now and must
    // fetch the rest through cbTransferData.
    const ULONG lookahead = std::min(card->CurrentLookahead, card->RxLength);
    NdisMEthIndicateReceive(card->AdapterHandle, card, card->RxBuffer, kEthernetHeaderBytes,
                            card->RxBuffer + kEthernetHeaderBytes, lookahead, card->RxLength);
    if (lookahead >= card->RxLength) {
        card->RxCompletePending = TRUE;
    }
    return INDICATE_OK;
}

void RcvDpc(_CARD* card) {
    ++card->RxCount;
    card->RxCompletePending = FALSE;
    if (!GetRxHeader(card)) {
        AckReceive(card);
        return;
    }
    if (RxAddressAccepted(card)) {
        CopyUpPacketUShort(card, card->RxBuffer + kEthernetHeaderBytes, card->RxLength);
        // The adapter's buffer is released before the indication, because the frame is already
        // wholly in RxBuffer.
        AckReceive(card);
        IndicatePacket(card);
    } else {
        AckReceive(card);
    }
    if (card->RxCompletePending) {
        NdisMEthIndicateReceiveComplete(card->AdapterHandle);
        card->RxCompletePending = FALSE;
    }
}

NDIS_STATUS cbTransferData(PNDIS_PACKET Packet, PUINT BytesTransferred,
                           NDIS_HANDLE MiniportAdapterContext, NDIS_HANDLE MiniportReceiveContext,
                           UINT ByteOffset, UINT BytesToTransfer) {
    (void)MiniportReceiveContext;
    PCARD card = static_cast<PCARD>(MiniportAdapterContext);
    *BytesTransferred = 0;
    // ByteOffset counts from the start of the payload, after the Ethernet header. An offset equal
    // to RxLength copies nothing and succeeds.
    if (card->RxLength < ByteOffset) {
        return NDIS_STATUS_FAILURE;
    }
    // For example, RxLength 1000, ByteOffset 200 and BytesToTransfer 1000 give 800 bytes. They are
    // spread over the packet's buffers in chain order, each taking what fits.
    const ULONG wanted = std::min<ULONG>(card->RxLength - ByteOffset, BytesToTransfer);
    const UCHAR* source = card->RxBuffer + kEthernetHeaderBytes + ByteOffset;
    ULONG copied = 0;
    PNDIS_BUFFER buffer = nullptr;
    UINT buffers = 0;
    NdisQueryPacket(Packet, nullptr, &buffers, &buffer, nullptr);
    for (UINT n = 0; buffer != nullptr && n < buffers && copied < wanted; ++n) {
        PVOID address = nullptr;
        UINT size = 0;
        NdisQueryBuffer(buffer, &address, &size);
        const ULONG take = std::min<ULONG>(size, wanted - copied);
        if (take > 0 && address != nullptr) {
            std::memcpy(address, source + copied, take);
            copied += take;
        }
        NdisGetNextBuffer(buffer, &buffer);
    }
    *BytesTransferred = copied;
    // Reaching the end of the payload here is what lets RcvDpc indicate receive-complete for a
    // frame whose lookahead was short.
    if (ByteOffset + copied >= card->RxLength) {
        card->RxCompletePending = TRUE;
    }
    return NDIS_STATUS_SUCCESS;
}

}  // namespace corvex::driver
