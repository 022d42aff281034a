/*
 * Decides which driver requests need a privileged caller and whether a connected peer is
 * privileged. The privileged private codes are picked from the contract's request table at compile
 * time and are checked for sort order there. isPrivilegedRequest sorts a request by kind, by code,
 * and, for record reads, by the record number in its input. peerIdentity gets a socket peer's
 * credentials and groups from the kernel, or from the group database when the kernel cannot give
 * the groups. AccessPolicy then compares that identity with root, the host's user and an optional
 * group.
 */
#include "platform/driverlink/access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "contract/byte_order.h"
#include "contract/requests.h"
#include "platform/posix/users.h"

namespace corvex::driverlink {

namespace {

// Must use the same test as the filler of kPrivileged, because this count sizes that array.
constexpr std::size_t privilegedCount() {
    std::size_t n = 0;
    for (const RequestEntry& e : kRequests) {
        n += e.privileged && oid::isPrivate(e.code) ? 1 : 0;
    }
    return n;
}

// The privileged private codes of the contract's request table, in its code
// order, so that a lookup is a binary search.
constexpr auto kPrivileged = [] {
    std::array<std::uint32_t, privilegedCount()> codes{};
    std::size_t n = 0;
    for (const RequestEntry& e : kRequests) {
        if (e.privileged && oid::isPrivate(e.code)) {
            codes[n++] = e.code;
        }
    }
    return codes;
}();

// The binary search in isPrivilegedRequest depends on this order, so a table out of order fails to
// build instead of missing codes at run time.
static_assert(std::is_sorted(kPrivileged.begin(), kPrivileged.end()));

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
        // The record number is a 16-bit little-endian value at its fixed offset in the buffer.
        return isPrivilegedRecordRead(loadLe16(input, request_layout::kRecordNumber));
    }
    return false;
}

std::optional<PeerIdentity> peerIdentity(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A failed call or a short credential struct gives no identity at all.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return std::nullopt;
    }
    PeerIdentity peer;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;

    // The peer's supplementary groups as they were when it connected.
    std::vector<gid_t> groups(64);
    // Up to four tries. On ERANGE the kernel writes the size it needs into `bytes`, and the buffer
    // grows to that plus 16 spare slots, in case the list grew in between. For example, 100 groups
    // give 400 bytes, so the buffer grows to 116 entries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        // Any other error, such as an option the kernel lacks, goes to the database fallback.
        if (errno != ERANGE) {
            break;
        }
        groups.resize(bytes / sizeof(gid_t) + 16);
    }
    // Older kernels: the groups the user belongs to by the group database.
    if (const passwd* pw = ::getpwuid(cred.uid)) {
        int n = 64;
        std::vector<gid_t> list(static_cast<std::size_t>(n));
        // When the list is too small, getgrouplist returns -1 and sets n to the count it needs, so
        // one retry with that size follows.
        if (::getgrouplist(pw->pw_name, cred.gid, list.data(), &n) < 0) {
            list.resize(static_cast<std::size_t>(n));
            ::getgrouplist(pw->pw_name, cred.gid, list.data(), &n);
        }
        // The second call's result is not checked, and n is clamped at zero before it sizes the
        // list.
        list.resize(static_cast<std::size_t>(std::max(n, 0)));
        peer.groups = std::move(list);
    }
    // A uid with no passwd entry still gives an identity, with no supplementary groups.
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
    // Root and the host's own effective user are privileged even without a group.
    if (peer.uid == 0 || peer.uid == hostUser) {
        return true;
    }
    if (!privilegedGroup) {
        return false;
    }
    // The group matches as either the primary gid or any supplementary group.
    return peer.gid == *privilegedGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *privilegedGroup) != peer.groups.end();
}

}  // namespace corvex::driverlink
