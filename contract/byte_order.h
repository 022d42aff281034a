// Little-endian loads and stores: the byte order of every record, request
// buffer, firmware image and register image the adapter and its driver
// exchange. Values are assembled byte by byte, so the result is the same on
// any host and nothing is ever read through a cast pointer.
//
// Three forms: over a raw pointer (the caller has checked the room), over a
// span with an offset (the span must hold the bytes: at + width <= size), and
// appending to a growing byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvex {

// ---- Over a pointer --------------------------------------------------------

constexpr std::uint16_t loadLe16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t loadLe32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr void storeLe16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void storeLe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr std::uint64_t loadLe64(const std::uint8_t* p) noexcept {
    return static_cast<std::uint64_t>(loadLe32(p)) |
           (static_cast<std::uint64_t>(loadLe32(p + 4)) << 32);
}

constexpr void storeLe64(std::uint8_t* p, std::uint64_t v) noexcept {
    storeLe32(p, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    storeLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// ---- Over a span, at a byte offset -----------------------------------------

constexpr std::uint16_t loadLe16(std::span<const std::uint8_t> b, std::size_t at) noexcept {
    return loadLe16(b.data() + at);
}

constexpr std::uint32_t loadLe32(std::span<const std::uint8_t> b, std::size_t at) noexcept {
    return loadLe32(b.data() + at);
}

constexpr void storeLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) noexcept {
    storeLe16(b.data() + at, v);
}

constexpr void storeLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) noexcept {
    storeLe32(b.data() + at, v);
}

constexpr std::uint64_t loadLe64(std::span<const std::uint8_t> b, std::size_t at) noexcept {
    return loadLe64(b.data() + at);
}

constexpr void storeLe64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) noexcept {
    storeLe64(b.data() + at, v);
}

// A 16-bit value read from bytes that may be too short to hold it (a frame
// body as it came off the air): zero unless both bytes are there.
constexpr std::uint16_t loadLe16OrZero(std::span<const std::uint8_t> b, std::size_t at) noexcept {
    return at <= b.size() && b.size() - at >= 2 ? loadLe16(b.data() + at) : std::uint16_t{0};
}

// ---- Appended to a byte vector ---------------------------------------------

inline void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    appendLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    appendLe16(out, static_cast<std::uint16_t>(v >> 16));
}

inline void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    appendLe32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    appendLe32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace corvex
