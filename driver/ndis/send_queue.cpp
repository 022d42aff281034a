/*
 * Holds accepted packets in a fixed ring on the card, indexed by SendHead and SendTail. The ring
 * is empty when the two are equal and full when the tail is one step behind the head, so one slot
 * always stays unused. Put writes at the tail, Head peeks, Pop clears the head slot, and
 * AckPendingPackets completes everything and resets both indices.
 */
#include "driver/ndis/send_queue.h"

namespace corvex::driver {

bool SendQueueEmpty(const _CARD* card) {
    return card->SendHead == card->SendTail;
}

bool SendQueueFull(const _CARD* card) {
    // For example, with head 1 and tail 0, (0 + 1) equals head, so the ring is full.
    return (card->SendTail + 1) % kSendQueueSlots == card->SendHead % kSendQueueSlots;
}

bool SendQueuePut(_CARD* card, PNDIS_PACKET packet) {
    if (SendQueueFull(card)) {
        return false;
    }
    card->SendQueue[card->SendTail % kSendQueueSlots] = packet;
    card->SendTail = static_cast<USHORT>((card->SendTail + 1) % kSendQueueSlots);
    return true;
}

PNDIS_PACKET SendQueueHead(const _CARD* card) {
    return SendQueueEmpty(card) ? nullptr : card->SendQueue[card->SendHead % kSendQueueSlots];
}

void SendQueuePop(_CARD* card) {
    if (SendQueueEmpty(card)) {
        return;
    }
    card->SendQueue[card->SendHead % kSendQueueSlots] = nullptr;
    card->SendHead = static_cast<USHORT>((card->SendHead + 1) % kSendQueueSlots);
}

void AckPendingPackets(_CARD* card) {
    // Bounded by the ring's size, whatever the positions hold.
    for (ULONG n = 0; n < kSendQueueSlots && !SendQueueEmpty(card); ++n) {
        PNDIS_PACKET packet = card->SendQueue[card->SendHead % kSendQueueSlots];
        card->SendQueue[card->SendHead % kSendQueueSlots] = nullptr;
        card->SendHead = static_cast<USHORT>((card->SendHead + 1) % kSendQueueSlots);
        // Slots already cleared hold null and are skipped rather than completed.
        if (packet != nullptr) {
            NdisMSendComplete(card->AdapterHandle, packet, NDIS_STATUS_SUCCESS);
        }
    }
    // The indices are reset even if the loop stopped at its bound with positions still unequal.
    card->SendHead = 0;
    card->SendTail = 0;
}

}  // namespace corvex::driver
