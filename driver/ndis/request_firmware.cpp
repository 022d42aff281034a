// Private requests of the firmware update: begin, status, image blocks, start.
#include <cstddef>
#include <iterator>

#include "driver/hw/control.h"
#include "driver/ndis/firmware_update.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

LONG PrivateFirmwareRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        // The begin request wakes the adapter before FlashInit and answers PRIVATE_CANNOT_WAKE if
        // that fails; the block and start requests do not wake it.
        case oid::kFlashBegin:
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return FlashInit(card);
        case oid::kFlashStatus: {
            if (buffer == nullptr || length < request_layout::kFlashStatusBytes) {
                return PRIVATE_FAILED;
            }
            // Stage, percent, milliseconds left: three u32 words.
            ULONG status[request_layout::kFlashStatusBytes / sizeof(ULONG)];
            FlashGetStatus(card, status);
            // Each status word goes out little-endian at offset 4 × i, so a successful answer is
            // always kFlashStatusBytes long.
            for (std::size_t i = 0; i < std::size(status); ++i) {
                storeLe32(buffer + sizeof(ULONG) * i, status[i]);
            }
            return static_cast<LONG>(request_layout::kFlashStatusBytes);
        }
        case oid::kFlashBlock:
            // Blocks are refused with PRIVATE_NO_UPDATE until FirmwareUpdateMode is set.
            if (!card->FirmwareUpdateMode) {
                return PRIVATE_NO_UPDATE;
            }
            return FlashCopyNextBlock(card, buffer, length);
        case oid::kFlashStart:
            return FlashStart(card);
        // Clearing *known lets PrivateRequest try the next family.
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
