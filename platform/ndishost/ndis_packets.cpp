// Packets and the buffers they chain.
#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

// The counts are cached behind ValidCounts and recomputed only while it is false, so code that
// changes the buffer chain must clear it.
void NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount,
                     PNDIS_BUFFER* FirstBuffer, PUINT TotalPacketLength) {
    NDIS_PACKET_PRIVATE& p = Packet->Private;
    if (!p.ValidCounts) {
        UINT pages = 0;
        UINT count = 0;
        UINT total = 0;
        for (NDIS_BUFFER* b = p.Head; b != nullptr; b = b->Next) {
            ++count;
            total += b->Length;
            if (b->Length > 0) {
                // Pages are counted from the buffer's offset within its page plus its length,
                // rounded up. For example, with 4096-byte pages, offset 4000 and length 200 give
                // (4000+200+4095)/4096 = 2. A zero-length buffer adds to the buffer count but adds
                // no pages.
                const auto start =
                    reinterpret_cast<std::uintptr_t>(b->VirtualAddress) % NDIS_PAGE_SIZE;
                pages +=
                    static_cast<UINT>((start + b->Length + NDIS_PAGE_SIZE - 1) / NDIS_PAGE_SIZE);
            }
        }
        p.PhysicalCount = pages;
        p.Count = count;
        p.TotalLength = total;
        p.ValidCounts = TRUE;
    }
    // Each out pointer is optional; a null one is skipped.
    if (PhysicalBufferCount != nullptr) {
        *PhysicalBufferCount = p.PhysicalCount;
    }
    if (BufferCount != nullptr) {
        *BufferCount = p.Count;
    }
    if (FirstBuffer != nullptr) {
        *FirstBuffer = p.Head;
    }
    if (TotalPacketLength != nullptr) {
        *TotalPacketLength = p.TotalLength;
    }
}

void NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length) {
    if (VirtualAddress != nullptr) {
        *VirtualAddress = Buffer->VirtualAddress;
    }
    if (Length != nullptr) {
        *Length = Buffer->Length;
    }
}

// Unlike NdisQueryBuffer, both out pointers here are required.
void NdisQueryBufferOffset(PNDIS_BUFFER Buffer, PUINT Offset, PUINT Length) {
    *Offset = Buffer->ByteOffset;
    *Length = Buffer->Length;
}

void NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer) {
    *NextBuffer = CurrentBuffer->Next;
}

}  // namespace corvex::ndis
