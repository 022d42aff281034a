// Registry values as bytes, laid out as Windows lays them out, which is how
// the hives store them and how REGEDIT4 files spell them in hex:
//   REG_SZ, REG_EXPAND_SZ  the text's bytes and one terminating zero
//   REG_DWORD              four bytes, little-endian
//   REG_MULTI_SZ           each text and its zero, then one more zero
//   REG_BINARY, REG_NONE   the bytes themselves
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/registry.h"

namespace corvex::reg {

// InvalidArgument unless the type is known, the data alternative suits it,
// and no text holds a zero character.
RegStatus checkValue(const RegValue& value);

// The bytes of a value that passed checkValue().
std::vector<std::uint8_t> encodeValue(const RegValue& value);

// The value that `bytes` spell for `type`; nothing when they cannot (a
// REG_DWORD that is not four bytes long, an unknown type).
std::optional<RegValue> decodeValue(RegType type, std::span<const std::uint8_t> bytes);

}  // namespace corvex::reg
