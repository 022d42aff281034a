// What an adapter keeps without power: the non-volatile copies of the
// configuration, SSID list and access point list records, the persistent
// keys, and which firmware its flash holds. Kept in a small JSON file when
// the adapter is given a path.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/radio.h"

namespace corvex::sim {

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
// file that cannot be read or parsed, or holds records of the wrong size,
// gives nullopt and says why in `error`.
std::optional<NvState> loadNvState(const std::filesystem::path& path, std::string& error);

// Writes the state file (through a temporary file and a rename, so that a
// crash never leaves half a file). False with the reason in `error`.
bool saveNvState(const std::filesystem::path& path, const NvState& state, std::string& error);

}  // namespace corvex::sim
