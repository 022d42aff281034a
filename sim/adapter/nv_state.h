// What an adapter keeps without power: the non-volatile copies of the
// configuration, SSID list and access point list records, the persistent
// keys, and which firmware its flash holds. Kept in a small JSON file when
// the adapter is given a path.
//
// The file holds the persistent keys, so it is as private as the key records
// are through the host's socket: 0600, or 0640 with the administrators' group
// when that group exists, in a directory of mode 0750. It is written through
// posix::writeFileSafely (no link followed, temporary plus rename).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/radio.h"

namespace corvex::sim {

inline constexpr mode_t kNvStateFileMode = 0600;
inline constexpr mode_t kNvStateGroupFileMode = 0640;
inline constexpr mode_t kNvStateDirectoryMode = 0750;
// What a damaged state file is renamed to (its name plus this) before the
// adapter starts from the factory state.
inline constexpr const char* kDamagedSuffix = ".damaged";

// The state file's name for an adapter, "<name>.nv"; nothing when the name
// is not one path component of letters, digits, '-', '_' and '.' (not
// starting with '.'), at most 64 characters.
std::optional<std::string> nvStateFileName(const std::string& adapterName);

struct NvState {
    std::vector<std::uint8_t> cfg;   // 156 bytes
    std::vector<std::uint8_t> ssid;  // 104 bytes
    std::vector<std::uint8_t> aps;   // 26 bytes
    std::array<WepKey, 5> keys{};    // shared keys 1-4 and the home key
    std::uint16_t txKey = 0;
    bool firmwareValid = true;    // false after an erase that was not completed
    std::string firmwareVersion;  // version text of the firmware in flash
    std::uint32_t firmwareChecksum = 0;

    bool operator==(const NvState&) const = default;
};

// Reads a state file. A missing file gives nullopt with an empty error; a
// file that cannot be read or parsed, holds records of the wrong size or
// numbers out of range, or is a symbolic link, gives nullopt and says why in
// `error`.
std::optional<NvState> loadNvState(const std::filesystem::path& path, std::string& error);

// Writes the state file (through a temporary file and a rename, so that a
// crash never leaves half a file), with the modes above. The directory must
// exist and belong to this process's user or root. False with the reason in
// `error`.
bool saveNvState(const std::filesystem::path& path, const NvState& state, std::string& error);

}  // namespace corvex::sim
