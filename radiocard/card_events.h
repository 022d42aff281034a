// Card events the access library reports through the callback a program
// registers with setNotify: the card object as context, an unused pointer,
// the event, and its parameter.
#pragma once

#include <cstdint>

#include "contract/requests.h"  // flashstage::k*

namespace corvex {

enum _EVENT_CARD : int {
    EVENT_CARD_INSERTED = 0,  // param: pointer to the u32 adapter number
    EVENT_CARD_REMOVED = 1,   // param: pointer to the u32 adapter number
    EVENT_CARD_FLASH = 2,     // param: pointer to a FlashProgress
};

// Firmware load progress: the stage and percent the driver reports.
struct FlashProgress {
    std::uint32_t stage = 0;    // flashstage::k*
    std::uint32_t percent = 0;  // 0 and up; may pass 100 when the boot loader is slow
};

using CardNotifyFn = void (*)(void* context, void* unused, int event, void* param);

}  // namespace corvex
