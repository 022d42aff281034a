// The 32-bit statistics record (RID 0xFF68 cumulative, 532 bytes; 0xFF69
// delta and 0xFF6A delta-and-clear in the same layout, first 384 bytes):
// u16 length, u16 spare, then 132 u32 counters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/records_base.h"
#include "contract/records_rid.h"

namespace corvex {

inline constexpr std::size_t kStatistics32Size = 532;

namespace detail {
// A counter's descriptor, refused at compile time unless it sits on a counter
// boundary.
consteval U32Field<kStatistics32Size> counterAt(std::size_t offset) {
    if (offset < 4 || offset % 4 != 0) {
        throw "not a counter offset";
    }
    return U32Field<kStatistics32Size>{offset};
}
}  // namespace detail

class Statistics32 : public RecordImage<kStatistics32Size> {
  public:
    static constexpr std::size_t kCounterCount = 132;
    static constexpr std::size_t kFirstCounter = 0x04;
    // Size of the delta readings (0xFF69, 0xFF6A).
    static constexpr std::size_t kDeltaSize = 384;

    // The counters this system interprets; every other counter is carried and
    // shown only by the raw dumps (counter(index)).
    static constexpr U32 kRxOverrunErrors = detail::counterAt(0x04);
    static constexpr U32 kRxPlcpCrcErrors = detail::counterAt(0x08);
    static constexpr U32 kRxPlcpFormatErrors = detail::counterAt(0x0C);
    static constexpr U32 kRxPlcpLengthErrors = detail::counterAt(0x10);
    static constexpr U32 kRxMacCrcErrors = detail::counterAt(0x14);
    static constexpr U32 kRxPacketsOk = detail::counterAt(0x18);
    static constexpr U32 kRxWepErrors = detail::counterAt(0x1C);
    static constexpr U32 kRxWepOk = detail::counterAt(0x20);
    static constexpr U32 kTxRetriesLong = detail::counterAt(0x24);
    static constexpr U32 kTxRetriesShort = detail::counterAt(0x28);
    static constexpr U32 kTxMaxRetries = detail::counterAt(0x2C);
    static constexpr U32 kTxNoAck = detail::counterAt(0x30);
    static constexpr U32 kTxNoCts = detail::counterAt(0x34);
    static constexpr U32 kRxAck = detail::counterAt(0x38);
    static constexpr U32 kRxCts = detail::counterAt(0x3C);
    static constexpr U32 kTxAck = detail::counterAt(0x40);
    static constexpr U32 kTxRts = detail::counterAt(0x44);
    static constexpr U32 kTxCts = detail::counterAt(0x48);
    static constexpr U32 kTxBeacons = detail::counterAt(0x5C);
    static constexpr U32 kRxBeacons = detail::counterAt(0x60);
    static constexpr U32 kTxSingleCollisions = detail::counterAt(0x64);
    static constexpr U32 kTxMultipleCollisions = detail::counterAt(0x68);
    static constexpr U32 kTxNoDeferral = detail::counterAt(0x6C);
    static constexpr U32 kTxDeferredProtocol = detail::counterAt(0x70);
    static constexpr U32 kTxDeferredEnergyDetect = detail::counterAt(0x74);
    static constexpr U32 kRxDuplicates = detail::counterAt(0x78);
    static constexpr U32 kRxPartials = detail::counterAt(0x7C);
    static constexpr U32 kTxAged = detail::counterAt(0x80);
    static constexpr U32 kRxAged = detail::counterAt(0x84);
    static constexpr U32 kMissedBeacons = detail::counterAt(0x8C);
    static constexpr U32 kTxMulticast = detail::counterAt(0xA0);
    static constexpr U32 kTxBroadcast = detail::counterAt(0xA4);
    static constexpr U32 kTxUnicast = detail::counterAt(0xA8);
    // Packets that failed transmission (the link test subtracts them from the
    // packets sent).
    static constexpr U32 kTxFailed = detail::counterAt(0xAC);
    static constexpr U32 kRxMulticast = detail::counterAt(0xB0);
    static constexpr U32 kRxBroadcast = detail::counterAt(0xB4);
    static constexpr U32 kRxUnicast = detail::counterAt(0xB8);
    static constexpr U32 kRxDiscards = detail::counterAt(0xBC);
    static constexpr U32 kSsidMismatches = detail::counterAt(0xE4);
    static constexpr U32 kApMismatches = detail::counterAt(0xE8);
    static constexpr U32 kRateMismatches = detail::counterAt(0xEC);
    static constexpr U32 kAuthRejects = detail::counterAt(0xF0);
    static constexpr U32 kAuthTimeouts = detail::counterAt(0xF4);
    static constexpr U32 kAssocRejects = detail::counterAt(0xF8);
    static constexpr U32 kAssocTimeouts = detail::counterAt(0xFC);
    static constexpr U32 kTxBytes = detail::counterAt(0x170);
    static constexpr U32 kRxBytes = detail::counterAt(0x174);
    static constexpr U32 kElapsedMicros = detail::counterAt(0x178);
    static constexpr U32 kUpTimeSeconds = detail::counterAt(0x17C);

    // Zero-filled, length word 0: no reading yet.
    Statistics32() noexcept = default;

    // A counter by its descriptor: stats.value(Statistics32::kRxBeacons).
    std::uint32_t value(U32 counter) const noexcept { return get(counter); }
    void setValue(U32 counter, std::uint32_t v) noexcept { set(counter, v); }

    // Counter index 0..131 (at offset 4 + 4 * index); any other index throws
    // std::out_of_range.
    std::uint32_t counter(std::size_t index) const;
    void setCounter(std::size_t index, std::uint32_t v);

    bool operator==(const Statistics32&) const = default;
};

static_assert(sizeof(Statistics32) == 532 && Statistics32::kSize == 532);
static_assert(Statistics32::kFirstCounter + 4 * Statistics32::kCounterCount == Statistics32::kSize);
static_assert(Statistics32::kUpTimeSeconds.offset + 4 <= Statistics32::kDeltaSize,
              "the delta readings hold every interpreted counter");

using _STSTATISTICS32 = Statistics32;

// The 16-bit statistics records (RID 0xFF60 cumulative, 0xFF61 delta, 0xFF62
// delta-and-clear), 192 bytes: u16 length, u16 spare, then the low halves of
// the first 94 32-bit counters, in the same order.
namespace stats16 {
inline constexpr std::size_t kFirstCounter = 0x04;
inline constexpr std::size_t kCounterCount = 94;
inline constexpr std::size_t kSize = kFirstCounter + 2 * kCounterCount;
}  // namespace stats16

static_assert(stats16::kSize == rid_size::kStats16);
static_assert(stats16::kCounterCount <= Statistics32::kCounterCount);

}  // namespace corvex
