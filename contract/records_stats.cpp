/*
 * Reads and writes the statistics counters by index as little-endian u32 values, checking the
 * index before any byte offset is used.
 */
#include "contract/records_stats.h"

#include <stdexcept>

namespace corvex {

namespace {

std::size_t counterOffset(std::size_t index) {
    if (index >= Statistics32::kCounterCount) {
        throw std::out_of_range("statistics counter index beyond the 132 counters");
    }
    // Index 2 gives offset 4 + 8 = 12.
    return Statistics32::kFirstCounter + 4 * index;
}

}  // namespace

std::uint32_t Statistics32::counter(std::size_t index) const {
    return loadLe32(data() + counterOffset(index));
}

void Statistics32::setCounter(std::size_t index, std::uint32_t v) {
    storeLe32(data() + counterOffset(index), v);
}

}  // namespace corvex
