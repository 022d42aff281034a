/*
 * Locates world files: worldsDirectory picks the environment override, the installed directory or
 * the source tree, and the other two functions build paths from that choice.
 */
#include "sim/world/world_files.h"

#include <cstdlib>

namespace corvex::sim {

namespace {
constexpr const char* kEnvironment = "CORVEX_WORLDS";
constexpr const char* kDefaultWorld = "default.json";
}  // namespace

std::filesystem::path worldsDirectory() {
    // An empty value counts as unset.
    if (const char* env = std::getenv(kEnvironment); env && *env)
        return env;
    std::error_code ec;
    std::filesystem::path installed = CORVEX_WORLDS_INSTALL_DIR;
    // The installed directory counts only when it holds default.json, and the error_code form
    // turns filesystem failures into false. The source tree is returned without any check.
    if (std::filesystem::exists(installed / kDefaultWorld, ec))
        return installed;
    return CORVEX_WORLDS_SOURCE_DIR;
}

std::filesystem::path defaultWorldFile() {
    return worldsDirectory() / kDefaultWorld;
}

std::optional<std::filesystem::path> findWorld(const std::string& nameOrPath) {
    std::error_code ec;
    std::filesystem::path p = nameOrPath;
    // A real file path wins, so a file named pci in the working directory hides the shipped
    // pci.json.
    if (std::filesystem::is_regular_file(p, ec))
        return p;
    std::filesystem::path shipped = worldsDirectory() / (nameOrPath + ".json");
    if (std::filesystem::is_regular_file(shipped, ec))
        return shipped;
    return std::nullopt;
}

}  // namespace corvex::sim
