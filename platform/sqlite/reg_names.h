// Names in the registry: hive roots, key paths, value names and type names.
//
// Key paths are backslash-separated ("SOFTWARE\Corvex\Kestra"); leading and
// trailing backslashes are ignored and the empty path is the hive's root.
// Names compare without regard to the case of the letters A-Z; other
// characters compare exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace corvex::reg {

// Limits the registry holds names to.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* hiveRootName(Hive hive);

// The full name of a key for messages: root, backslash, path.
std::string fullKeyName(Hive hive, std::string_view path);

// Splits a key path into its key names. InvalidArgument for an empty name
// between two backslashes, a name holding a zero character or longer than
// kMaxKeyNameLength, or a path deeper than kMaxKeyDepth.
RegStatus splitKeyPath(std::string_view path, std::vector<std::string>& names);

// InvalidArgument when a value name holds a zero character or is longer
// than kMaxValueNameLength.
RegStatus checkValueName(std::string_view name);

// The form in which names are compared: A-Z made lower case.
std::string foldName(std::string_view name);
bool sameName(std::string_view a, std::string_view b);

// "REG_SZ", "REG_DWORD", ...; "REG_UNKNOWN" for a number outside the enum.
const char* typeName(RegType type);
// The type for "REG_SZ" and the like, in any letter case.
std::optional<RegType> typeFromName(std::string_view name);
// True for the numbers RegType names.
bool isKnownType(std::uint32_t number);

}  // namespace corvex::reg
