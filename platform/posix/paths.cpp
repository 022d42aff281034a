/*
 * Computes the suite's directories and hive files from CORVEX_ROOT, the XDG variables, the home
 * directory and fixed system paths, and creates directories on request. Each directory function
 * asks root() first, so a non-empty CORVEX_ROOT overrides every other source. The hive paths only
 * append the database file name to the data directories.
 */
#include "platform/posix/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/posix/users.h"

namespace corvex::paths {

namespace {

constexpr const char* kHiveFile = "registry.db";

// An environment variable that holds an absolute path, or nothing.
std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // A relative value such as XDG_DATA_HOME=data is treated as unset, so the caller falls through
    // to its next source.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

bool isDirectory(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::filesystem::path> root() {
    const char* value = std::getenv("CORVEX_ROOT");
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(value, ec);
    // When absolute() fails the raw value is kept; either way lexically_normal folds dot
    // components, so "box/../x" run from /home/u gives /home/u/x.
    return (ec ? std::filesystem::path(value) : absolute).lexically_normal();
}

std::filesystem::path machineDataDir() {
    if (auto base = root()) {
        return *base / "machine";
    }
    return "/var/lib/corvex";
}

std::filesystem::path userDataDir() {
    if (auto base = root()) {
        return *base / "user";
    }
    if (auto data = absoluteEnv("XDG_DATA_HOME")) {
        return *data / "corvex";
    }
    if (auto home = posix::homeDirectory()) {
        return *home / ".local" / "share" / "corvex";
    }
    return {};
}

std::filesystem::path runtimeDir() {
    if (auto base = root()) {
        return *base / "run";
    }
    const std::filesystem::path system = "/run/corvex";
    // The superuser gets /run/corvex even before it exists; other users get it only when it
    // already does.
    if (posix::isSuperuser() || isDirectory(system)) {
        return system;
    }
    if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
        return *runtime / "corvex";
    }
    // Chosen per effective user, so uid 1000 gets /tmp/corvex-1000.
    return std::filesystem::path("/tmp") / ("corvex-" + std::to_string(geteuid()));
}

std::filesystem::path machineHivePath() {
    return machineDataDir() / kHiveFile;
}

std::filesystem::path userHivePath() {
    std::filesystem::path dir = userDataDir();
    // An empty data directory stays empty rather than becoming a bare relative "registry.db".
    return dir.empty() ? dir : dir / kHiveFile;
}

std::optional<std::string> ensureDirectory(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) {
        return std::string("no directory given");
    }
    std::filesystem::path partial;
    // Walks the normalized path one component at a time, growing partial as a prefix, so each
    // missing ancestor is made in order from the top.
    for (const auto& part : dir.lexically_normal()) {
        partial /= part;
        // The root and the empty component left by a trailing slash are not directories to make.
        if (part.empty() || part == "/") {
            continue;
        }
        struct stat st {};
        if (::stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return "cannot use directory " + dir.string() + ": " + partial.string() +
                       " is not a directory";
            }
            continue;
        }
        if (::mkdir(partial.c_str(), mode) != 0) {
            if (errno == EEXIST && isDirectory(partial)) {
                continue;  // another process made it meanwhile
            }
            return "cannot create directory " + partial.string() + ": " + std::strerror(errno);
        }
        // mkdir applies the umask; the caller asked for these exact bits.
        if (::chmod(partial.c_str(), mode) != 0) {
            return "cannot set the permissions of directory " + partial.string() + ": " +
                   std::strerror(errno);
        }
    }
    return std::nullopt;
}

}  // namespace corvex::paths
