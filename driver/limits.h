// Every size, count and time budget of the OrnisN4 miniport, in one place.
//
// Waits are processor stalls: polls of 10, 25 or 50 µs, and waits of whole
// milliseconds as one stall each (which the host may sleep through). Each
// wait has a named budget here; when the budget is spent the operation fails,
// it never hangs.
#pragma once

#include <cstdint>

#include "contract/records_config.h"
#include "contract/records_rid.h"
#include "contract/requests.h"

namespace corvex::driver {

// ---- Register block and resources -------------------------------------------------------------

inline constexpr std::uint32_t kIoLength = 64;                 // decoded register block
inline constexpr std::uint32_t kIoLength2 = 16;                // second range of PCI adapters
inline constexpr std::uint32_t kAttributeWindowLength = 2048;  // PC Card attribute memory
inline constexpr std::uint32_t kBridgeWindowLength = 128;      // PCI bridge registers
inline constexpr std::uint16_t kPciVendorId = 0x1D7A;
inline constexpr std::uint32_t kPciConfigBytes = 256;

// ---- Driver-wide tables -----------------------------------------------------------------------

inline constexpr std::uint32_t kMaxAdapters = 32;     // entries of AdapterArray
inline constexpr std::uint32_t kTransmitBuffers = 3;  // adapter buffers allocated at bring-up

// ---- Adapter state ----------------------------------------------------------------------------

// The whole _CARD, dumped as it stands by the state dump request.
inline constexpr std::uint32_t kCardStateBytes = request_layout::kStateDumpBytes;
inline constexpr std::uint32_t kSavedMaskDepth = 1024;      // saved-mask stack entries
inline constexpr std::uint32_t kFreeFidSlots = 4;           // free-buffer ring: 3 usable
inline constexpr std::uint32_t kSendQueueSlots = 4;         // send queue ring: 3 usable
inline constexpr std::uint32_t kReceiveBufferBytes = 1514;  // Ethernet header + 1500 payload
inline constexpr std::uint32_t kMaxPayloadBytes = 1500;
inline constexpr std::uint32_t kMulticastListSize = 128;
inline constexpr std::uint32_t kFirmwareBlockBytes = request_layout::kFlashBlockBytes;
inline constexpr std::uint32_t kFirmwareBlocks = request_layout::kFlashBlocks;
inline constexpr std::uint32_t kFirmwareImageBytes = kFirmwareBlockBytes * kFirmwareBlocks;
static_assert(kFirmwareImageBytes == 131072);
static_assert(kFreeFidSlots - 1 == kTransmitBuffers, "one ring slot stays empty");
static_assert(kSendQueueSlots - 1 == kTransmitBuffers, "one queue slot stays empty");

// ---- Keyword widths (characters kept, not counting a terminating zero) ------------------------

inline constexpr std::uint32_t kFormFactorChars = 19;
inline constexpr std::uint32_t kNodeNameBytes = CfgX200::kNodeNameSize;  // the record's field
inline constexpr std::uint32_t kSsidBytes = SsidList::kMaxSsid;          // the record's field
inline constexpr std::uint32_t kModelNameChars = 8;                      // "????????"
inline constexpr std::uint32_t kMacBytes = 6;

// Stored record image "zFlags1".."zFlags5": text slots and the bytes they carry.
inline constexpr std::uint32_t kStoredImageBytes = 288;
inline constexpr std::uint32_t kStoredImageChars = kStoredImageBytes * 2;

// ---- Records the driver reads and writes (sizes: the contract's rid_size) -------------------

// Largest record one RidGet/RidSet moves; the adapter's buffers are no larger
// than a transmit buffer.
inline constexpr std::uint32_t kMaxRecordBytes = 2102;

// ---- Transmit buffers -------------------------------------------------------------------------

inline constexpr std::uint16_t kTxAllocSize = 0x0836;  // 2102 bytes per adapter buffer
inline constexpr std::uint32_t kTxHeaderBytes = 54;
inline constexpr std::uint16_t kTxHeaderControlOffset = 8;
inline constexpr std::uint16_t kTxHeaderControl = 0x0026;  // report success and failure
inline constexpr std::uint16_t kTxLengthOffset = 0x36;
inline constexpr std::uint16_t kRxHeaderOffset = 0x34;
static_assert(kTxHeaderBytes == kTxLengthOffset);

// ---- Stalls -----------------------------------------------------------------------------------

inline constexpr std::uint32_t kPollStallUs = 10;     // command polls
inline constexpr std::uint32_t kBapStallUs = 25;      // buffer access path polls
inline constexpr std::uint32_t kLongStallUs = 50;     // boot loader mailbox polls
inline constexpr std::uint32_t kStallUsPerMs = 1000;  // a millisecond's wait is one stall

// ---- Command layer budgets (µs unless named otherwise) ----------------------------------------

inline constexpr std::uint32_t kWaitBusyBudgetUs = 100000;
inline constexpr std::uint32_t kUnstickEveryUs = 200;
inline constexpr std::uint32_t kCompleteBudgetUs = 1000000;          // every completion wait
inline constexpr std::uint32_t kCommitIgnoreMacBudgetUs = 30000000;  // RidSetIgnoreMAC commit
inline constexpr std::uint32_t kPrevCmdRecordUs = 100;               // before record access
inline constexpr std::uint32_t kPrevCmdControlUs = 1000;  // enable, disable, reset, EE, magic
inline constexpr std::uint32_t kPrevCmdAllocUs = 500000;  // before an allocation
inline constexpr std::uint32_t kPrevCmdTransmitUs = 600;  // before a transmit
inline constexpr std::uint32_t kAllocEventTries = 1000;   // WaitAllocComplete, 1 ms apart
static_assert(kUnstickEveryUs % kPollStallUs == 0);

// ---- Buffer access path -----------------------------------------------------------------------

inline constexpr std::uint32_t kBapBusyLimitUs = 1000;  // busy beyond this fails
inline constexpr std::uint32_t kBapGiveUpUs = 3000;     // no answer by then counts as positioned
inline constexpr std::uint32_t kBapStuckEveryUs = 300;  // BapStuck when nothing moves this long
static_assert(kBapBusyLimitUs % kBapStallUs == 0 && kBapGiveUpUs % kBapStallUs == 0);

// ---- Probe and bring-up -----------------------------------------------------------------------

inline constexpr std::uint32_t kProbeTries = 4000;  // each 1 ms apart
inline constexpr std::uint32_t kResetSettleMs = 1000;
inline constexpr std::uint32_t kStatusChangeSettleMs = 50;
inline constexpr std::uint32_t kResetEventTries = 1000;  // after the reset, 1 ms apart
inline constexpr std::uint32_t kPreEnableMs = 300;
inline constexpr std::uint32_t kEnableEventTries = 2000;  // after the enable, 1 ms apart
inline constexpr std::uint32_t kAwakeTries = 100;         // host sleep wake, 1 ms apart

// ---- Interrupt masks --------------------------------------------------------------------------

inline constexpr std::uint16_t kNormalIntMask = 0x0097;
inline constexpr std::uint16_t kSleepIntMask = 0x0197;
inline constexpr std::uint16_t kEmptyStackMask = 0xFFFF;  // popped from an empty stack

// ---- Timers -----------------------------------------------------------------------------------

inline constexpr std::uint32_t kCardTimerMs = 1000;
inline constexpr std::uint32_t kDefaultDamperSeconds = 10;
inline constexpr std::uint32_t kWatchdogKickTicks = 5;
// A firmware update begun and left without a block or a start for this many
// card timer ticks is ended (its client went away without a word).
inline constexpr std::uint32_t kFlashIdleTicks = 30;

}  // namespace corvex::driver
