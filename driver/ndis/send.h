// The transmit path: the send handler, the send queue's drain, and the copy of
// one packet into an adapter transmit buffer.
//
// cbSend runs in the send path; DoNextSend also runs from the deferred
// interrupt handler (transmit done, awake). NDIS serializes all of them for
// the adapter; the sending flag keeps DoNextSend from running nested.
#pragma once

#include "driver/card.h"
#include "driver/ndis/softex.h"

namespace corvex::driver {

inline constexpr ULONG kEthernetHeaderBytes = 14;
inline constexpr ULONG kMinFrameBytes = 60;    // shorter packets are padded with zeros
inline constexpr ULONG kMaxFrameBytes = 1514;  // header + 1500 payload
inline constexpr ULONG kStagingBytes = 1536;   // the transmit staging area
static_assert(kMaxFrameBytes <= kStagingBytes);

// cbSend: NDIS Send handler. A packet while the adapter cannot send (card not
// ready, firmware update, transmitting disabled) is dropped and counts as
// sent: NDIS_STATUS_SUCCESS. A packet longer than 1514 bytes is refused with
// NDIS_STATUS_INVALID_PACKET. Otherwise the packet is queued (at most three)
// and NDIS_STATUS_PENDING returned; with the queue full and no buffer to
// drain it into, NDIS_STATUS_RESOURCES.
NDIS_STATUS cbSend(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);

// DoNextSend: copies the packet at the head of the queue into a free adapter
// buffer, transmits it and completes it with NDIS_STATUS_SUCCESS. Returns
// true when it did; false during a firmware update, a nested call, while a
// command is outstanding, with the queue empty, or when the copy failed (the
// packet then stays at the head).
bool DoNextSend(_CARD* card);

// CopyDownPacketPortUShort: writes the packet into the buffer at the head of
// the free ring (at least 60 bytes, zero padded) and issues the transmit
// command. Returns true when the command was accepted or the packet is empty
// (nothing is written then); false when transmitting is disabled, the adapter
// sleeps (a wake is started), the packet is longer than 1514 bytes, or the
// buffer cannot be positioned or sent.
bool CopyDownPacketPortUShort(_CARD* card, PNDIS_PACKET packet);

}  // namespace corvex::driver
