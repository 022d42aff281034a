// CRC-32 as IEEE 802.3 defines it (reflected polynomial 0xEDB88320, initial
// and final value all ones): the firmware image's checksum and the WEP
// integrity check value and frame check sequence of the simulated air.
#pragma once

#include <cstdint>
#include <span>

namespace corvex {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace corvex
