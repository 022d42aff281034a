// Who runs the process: the user's name and home, the superuser, and the
// administrators' group that may change the machine registry.
//
// The administrators' group is named by the environment variable
// CORVEX_ADMIN_GROUP, "corvexadm" when unset. Naming a group only chooses
// whose membership the suite checks before it writes; the rights themselves
// come from the ownership and modes of the files, so the variable cannot grant
// anything the file system denies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvex::posix {

inline constexpr const char* kDefaultAdminGroup = "corvexadm";

// Login name of the effective user, or its number when it has no entry.
std::string currentUserName();

// Home directory: $HOME when set and absolute, else the password entry's.
std::optional<std::filesystem::path> homeDirectory();

// True when the process runs with effective user id 0.
bool isSuperuser();

// Name of the administrators' group (CORVEX_ADMIN_GROUP or "corvexadm").
std::string adminGroupName();

// Group id for a group name; nothing when no such group exists.
std::optional<gid_t> groupId(const std::string& name);

// True when the effective group or a supplementary group of the process is `gid`.
bool inGroup(gid_t gid);

// True for the superuser and for members of the administrators' group.
bool isAdministrator();

}  // namespace corvex::posix
