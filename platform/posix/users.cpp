/*
 * Answers who runs the process, using the effective ids and the reentrant password and group
 * lookups. Each lookup sizes its scratch buffer from sysconf. isAdministrator chains the superuser
 * test, the group name from the environment, that group's id and the process's own group list.
 */
#include "platform/posix/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace corvex::posix {

namespace {

// getpw*_r and getgr*_r need a scratch buffer; the size hint may be -1.
std::vector<char> entryBuffer(int which) {
    // With no limit reported, sysconf gives -1 and 16384 bytes are used instead.
    long hint = sysconf(which);
    return std::vector<char>(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
}

}  // namespace

std::string currentUserName() {
    uid_t uid = geteuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    // A failed lookup, a missing entry or an empty name all fall back to the number, for example
    // "1000".
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::optional<std::filesystem::path> homeDirectory() {
    // A missing or relative HOME falls through to the password entry, whose folder must be
    // absolute as well.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home);
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

bool isSuperuser() {
    return geteuid() == 0;
}

std::string adminGroupName() {
    // An empty variable counts as unset.
    if (const char* name = std::getenv("CORVEX_ADMIN_GROUP"); name != nullptr && name[0] != '\0') {
        return name;
    }
    return kDefaultAdminGroup;
}

std::optional<gid_t> groupId(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    // A group with many members may not fit; grow the buffer a few times.
    for (int attempt = 0; attempt < 6; ++attempt) {
        // On ERANGE the buffer grows fourfold. Starting from 16384 bytes, the sixth and last try
        // uses 16 MiB, and if that too is short the result is nothing.
        int rc = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc == 0 && found != nullptr) {
            return found->gr_gid;
        }
        // Any other error, or no group of that name, gives nothing at once without retrying.
        return std::nullopt;
    }
    return std::nullopt;
}

bool inGroup(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    // The first call only counts the groups. The second call fills them in, and its result bounds
    // the loop, so a second call returning -1 checks nothing.
    int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

bool isAdministrator() {
    if (isSuperuser()) {
        return true;
    }
    // When the named group does not exist, only the superuser is an administrator.
    std::optional<gid_t> gid = groupId(adminGroupName());
    return gid.has_value() && inGroup(*gid);
}

}  // namespace corvex::posix
