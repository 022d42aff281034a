// The receive path: reading one frame out of the adapter's receive buffer,
// the address filter, the indication to the protocols and the copy of the
// rest of a frame for a protocol that asks for it.
//
// RcvDpc runs in the deferred interrupt handler; cbTransferData runs inside
// the indication RcvDpc makes. Both are serialized by NDIS for the adapter.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

enum INDICATE_STATUS : ULONG {
    INDICATE_OK = 0,  // the frame was indicated to the protocols
};

// RcvDpc: handles one receive event after RxFidSetup positioned BAP 0: reads
// the header, filters on the destination, reads and indicates an accepted
// frame, acknowledges event 0x0001 and clears it from the pending events.
void RcvDpc(_CARD* card);

// GetRxHeader: reads the length words and the 14-byte Ethernet header into
// the receive buffer. Returns false (receive length 0) when the length word
// minus 2 is 0 or above 1500.
bool GetRxHeader(_CARD* card);

// RxAddressAccepted: the packet filter's verdict on the destination address
// in the receive buffer (own address always; broadcast with the broadcast
// bit; multicast with all-multicast, or with multicast when listed).
bool RxAddressAccepted(const _CARD* card);

// CopyUpPacketUShort: `length` bytes from Data0 into `destination` as
// ceil(length / 2) word transfers.
void CopyUpPacketUShort(_CARD* card, UCHAR* destination, ULONG length);

// IndicatePacket: indicates the frame in the receive buffer with a lookahead
// of min(current lookahead, receive length); sets receive-complete pending
// when the lookahead covered the whole payload.
INDICATE_STATUS IndicatePacket(_CARD* card);

// cbTransferData: NDIS TransferData handler. Copies up to BytesToTransfer
// bytes of the received payload from ByteOffset into the packet's buffers.
// Returns NDIS_STATUS_FAILURE when the offset lies beyond the frame,
// NDIS_STATUS_SUCCESS otherwise with the count in *BytesTransferred.
NDIS_STATUS cbTransferData(PNDIS_PACKET Packet, PUINT BytesTransferred,
                           NDIS_HANDLE MiniportAdapterContext, NDIS_HANDLE MiniportReceiveContext,
                           UINT ByteOffset, UINT BytesToTransfer);

}  // namespace corvex::driver
