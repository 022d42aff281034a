// Where the suite keeps its files.
//
// Without CORVEX_ROOT the suite uses the usual places:
//   machine data (machine registry hive, event log, adapters' non-volatile
//   state)                    /var/lib/corvex
//   per-user data (user hive) $XDG_DATA_HOME/corvex, else ~/.local/share/corvex
//   runtime (driver host's socket)
//                             /run/corvex for the superuser, and for everyone
//                             when it exists (a system-wide driver host runs);
//                             else $XDG_RUNTIME_DIR/corvex, else
//                             /tmp/corvex-<uid>
//
// CORVEX_ROOT, when set to a directory, moves everything below it:
//   $CORVEX_ROOT/machine      machine data
//   $CORVEX_ROOT/user         per-user data
//   $CORVEX_ROOT/run          runtime files
// It is meant for one user's sandbox: tests, development, a demonstration.
// A relative CORVEX_ROOT is taken from the current directory.
//
// The functions only compute paths; ensureDirectory() creates one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvex::paths {

// $CORVEX_ROOT made absolute; nothing when unset or empty.
std::optional<std::filesystem::path> root();

std::filesystem::path machineDataDir();
// Empty when the user has no home directory and CORVEX_ROOT is unset.
std::filesystem::path userDataDir();
std::filesystem::path runtimeDir();

// The registry's two hives, one SQLite database each.
std::filesystem::path machineHivePath();
std::filesystem::path userHivePath();

// Creates `dir` and its missing parents with permission bits `mode` (exactly,
// whatever the umask). An existing directory is left as it is. Returns a
// message naming the directory when it cannot be created or is not one.
std::optional<std::string> ensureDirectory(const std::filesystem::path& dir, mode_t mode);

}  // namespace corvex::paths
