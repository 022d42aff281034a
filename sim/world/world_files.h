// Where the shipped world files are: the directory named by the environment
// variable CORVEX_WORLDS when set, else the installed data directory when it
// holds them, else the source tree the build came from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvex::sim {

std::filesystem::path worldsDirectory();
// The default world: worldsDirectory() / "default.json".
std::filesystem::path defaultWorldFile();
// A world by file path, or by the name of a shipped world ("pci" for
// pci.json); no value when neither exists.
std::optional<std::filesystem::path> findWorld(const std::string& nameOrPath);

}  // namespace corvex::sim
