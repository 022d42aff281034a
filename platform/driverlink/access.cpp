#include "platform/driverlink/access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/posix/users.h"

namespace corvex::driverlink {

namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::uint32_t, 26> kPrivileged{
    oid::kRadioOn,               // 0xFF000003 radio switches
    oid::kRadioOff,              // 0xFF000004
    oid::kWriteConfig,           // 0xFF00000A configuration write
    oid::kStats16DeltaClear,     // 0xFF00000D delta-and-clear read
    oid::kWriteConfig2,          // 0xFF010009 configuration write
    oid::kWriteApList,           // 0xFF01000B access point list write
    oid::kWriteSsidList,         // 0xFF01000D SSID list write
    oid::kStats16DeltaClear2,    // 0xFF010010 the same delta-and-clear read as 0xFF00000D
    oid::kFlashBegin,            // 0xFF010013 firmware update
    oid::kFlashBlock,            // 0xFF010015
    oid::kFlashStart,            // 0xFF010016
    oid::kSoftReset,             // 0xFF010019
    oid::kStats32DeltaClear,     // 0xFF01001C delta-and-clear read
    oid::kRecordWrite,           // 0xFF01001E record write
    oid::kRegisterRead,          // 0xFF010025 register and memory access
    oid::kRegisterWrite,         // 0xFF010026
    oid::kMemoryRead,            // 0xFF010027
    oid::kMemoryWrite,           // 0xFF010028
    oid::kEeReadConfig,          // 0xFF010029 reloads from non-volatile memory
    oid::kEeWriteConfig,         // 0xFF01002A non-volatile writes
    oid::kEeReadApList,          // 0xFF01002B
    oid::kEeWriteApList,         // 0xFF01002C
    oid::kEeReadSsidList,        // 0xFF01002D
    oid::kEeWriteSsidList,       // 0xFF01002E
    oid::kStateDump,             // 0xFF01002F the whole driver state, keys included
    oid::kRecordWriteIgnoreMac,  // 0xFF010030 record write
};

constexpr bool sorted() {
    for (std::size_t i = 1; i < kPrivileged.size(); ++i) {
        if (kPrivileged[i - 1] >= kPrivileged[i]) {
            return false;
        }
    }
    return true;
}
static_assert(sorted(), "the privileged codes must stay in code order");

// Records whose reading through 0xFF01001D needs privilege: the key records
// carry key bytes, and a read of a delta-and-clear statistics record clears
// the counters other programs watch.
constexpr std::array<std::uint16_t, 4> kPrivilegedRecordReads{0xFF15, 0xFF16, 0xFF62, 0xFF6A};

}  // namespace

std::span<const std::uint32_t> privilegedPrivateCodes() {
    return kPrivileged;
}

bool isPrivilegedRequest(RequestKind kind, std::uint32_t code,
                         std::span<const std::uint8_t> input) {
    if (kind == RequestKind::Set) {
        return true;
    }
    const auto codes = privilegedPrivateCodes();
    if (std::binary_search(codes.begin(), codes.end(), code)) {
        return true;
    }
    if (code == oid::kRecordRead) {
        // A record read whose buffer holds no record number reaches no
        // record; the driver answers it, whoever asks.
        if (input.size() < request_layout::kRecordBufferBytes) {
            return false;
        }
        const auto record = static_cast<std::uint16_t>(
            input[request_layout::kRecordNumber] | (input[request_layout::kRecordNumber + 1] << 8));
        return std::find(kPrivilegedRecordReads.begin(), kPrivilegedRecordReads.end(), record) !=
               kPrivilegedRecordReads.end();
    }
    return false;
}

std::optional<PeerIdentity> peerIdentity(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return std::nullopt;
    }
    PeerIdentity peer;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;

    // The peer's supplementary groups as they were when it connected.
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE) {
            break;
        }
        groups.resize(bytes / sizeof(gid_t) + 16);
    }
    // Older kernels: the groups the user belongs to by the group database.
    if (const passwd* pw = ::getpwuid(cred.uid)) {
        int n = 64;
        std::vector<gid_t> list(static_cast<std::size_t>(n));
        if (::getgrouplist(pw->pw_name, cred.gid, list.data(), &n) < 0) {
            list.resize(static_cast<std::size_t>(n));
            ::getgrouplist(pw->pw_name, cred.gid, list.data(), &n);
        }
        list.resize(static_cast<std::size_t>(std::max(n, 0)));
        peer.groups = std::move(list);
    }
    return peer;
}

AccessPolicy AccessPolicy::forThisProcess() {
    return forThisProcess(posix::adminGroupName());
}

AccessPolicy AccessPolicy::forThisProcess(const std::string& groupName) {
    AccessPolicy policy;
    policy.hostUser = ::geteuid();
    if (!groupName.empty()) {
        policy.privilegedGroup = posix::groupId(groupName);
    }
    return policy;
}

bool AccessPolicy::isPrivileged(const PeerIdentity& peer) const {
    if (peer.uid == 0 || peer.uid == hostUser) {
        return true;
    }
    if (!privilegedGroup) {
        return false;
    }
    return peer.gid == *privilegedGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *privilegedGroup) != peer.groups.end();
}

}  // namespace corvex::driverlink
