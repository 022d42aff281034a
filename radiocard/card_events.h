// Card events the access library reports through the callback a program
// registers with setNotify: the card object as context, an unused pointer,
// the event, and its parameter.
#pragma once

#include <cstdint>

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

namespace flashstage {
inline constexpr std::uint32_t kBegun = 1;
inline constexpr std::uint32_t kErasing = 2;
inline constexpr std::uint32_t kWriting = 4;
inline constexpr std::uint32_t kRestarting = 6;
inline constexpr std::uint32_t kFailed = 7;
inline constexpr std::uint32_t kComplete = 8;
}  // namespace flashstage

using CardNotifyFn = void (*)(void* context, void* unused, int event, void* param);

}  // namespace corvex
