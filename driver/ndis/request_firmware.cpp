// Private requests of the firmware update: begin, status, image blocks, start.
#include "driver/hw/control.h"
#include "driver/ndis/firmware_update.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

LONG PrivateFirmwareRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    switch (oid) {
        case 0xFF010013:
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return FlashInit(card);
        case 0xFF010014: {
            if (buffer == nullptr || length < 12) {
                return PRIVATE_FAILED;
            }
            ULONG status[3];
            FlashGetStatus(card, status);
            for (int i = 0; i < 3; ++i) {
                PutU32(buffer + 4 * i, status[i]);
            }
            return 12;
        }
        case 0xFF010015:
            if (!card->FirmwareUpdateMode) {
                return PRIVATE_NO_UPDATE;
            }
            return FlashCopyNextBlock(card, buffer, length);
        case 0xFF010016:
            return FlashStart(card);
        default:
            *known = false;
            return 0;
    }
}

}  // namespace corvex::driver
