// The send queue: packets the send handler accepted and that are not yet
// copied into an adapter buffer. A ring of kSendQueueSlots with one slot
// always empty (at most three packets).
#pragma once

#include "driver/card.h"

namespace corvex::driver {

bool SendQueueEmpty(const _CARD* card);
// SendQueueFull: three packets wait.
bool SendQueueFull(const _CARD* card);
// SendQueuePut: appends `packet`; returns false (nothing kept) when full.
bool SendQueuePut(_CARD* card, PNDIS_PACKET packet);
// SendQueueHead: the packet at the head without removing it; null when empty.
PNDIS_PACKET SendQueueHead(const _CARD* card);
// SendQueuePop: removes the packet at the head (nothing when empty).
void SendQueuePop(_CARD* card);

// AckPendingPackets: completes every queued packet to NDIS with
// NDIS_STATUS_SUCCESS, from the head, leaving the queue empty. Runs wherever
// the queue is emptied (bring-up, reset, a card that stopped answering); no
// packet is ever dropped without its completion.
void AckPendingPackets(_CARD* card);

}  // namespace corvex::driver
