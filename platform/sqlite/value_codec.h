// Registry values as bytes, laid out as Windows lays them out, which is how
// the hives store them and how REGEDIT4 files spell them in hex:
//   REG_SZ, REG_EXPAND_SZ  the text's bytes and one terminating zero
//   REG_DWORD              four bytes, little-endian
//   REG_MULTI_SZ           each text and its zero, then one more zero
//   REG_BINARY, REG_NONE   the bytes themselves
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/registry.h"

namespace corvex::reg {

// The largest value the registry holds, in the bytes encodeValue() makes:
// 1 MB. The suite's values are a few bytes to a few kilobytes; a bigger one
// is a mistake or an attempt to fill the disk.
inline constexpr std::size_t kMaxValueBytes = 1024 * 1024;

// InvalidArgument unless the type is known, the data alternative suits it,
// no text holds a zero character, and the value takes at most kMaxValueBytes.
RegStatus checkValue(const RegValue& value);

// The bytes of a value that passed checkValue().
std::vector<std::uint8_t> encodeValue(const RegValue& value);

// The value that `bytes` spell for `type`; nothing when they cannot (a
// REG_DWORD that is not four bytes long, an unknown type).
std::optional<RegValue> decodeValue(RegType type, std::span<const std::uint8_t> bytes);

}  // namespace corvex::reg
