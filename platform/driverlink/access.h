// Who may do what through the driver host's socket.
//
// Reading the adapter's state is open to every local user; changing it, or
// reading what carries key bytes, is kept to the privileged: the superuser,
// the user the host runs as, and the members of the administrators' group
// (CORVEX_ADMIN_GROUP, "corvexadm" by default). Every private request travels
// as a query, so requests are classified by code, not by direction.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/driverlink/protocol.h"

namespace corvex::driverlink {

// The privileged private codes, in code order: those the contract's request
// table marks privileged.
std::span<const std::uint32_t> privilegedPrivateCodes();

// True when the request may only come from a privileged caller: every set,
// the codes above, and record reads (oid::kRecordRead) of the records the
// contract names in kPrivilegedRecordReads. `input` is the request's input (a
// record read's record number sits at request_layout::kRecordNumber).
bool isPrivilegedRequest(RequestKind kind, std::uint32_t code, std::span<const std::uint8_t> input);

// The peer of a connection, as the kernel reports it.
struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// Credentials of the process at the other end of a connected Unix socket;
// nothing when the kernel does not tell.
std::optional<PeerIdentity> peerIdentity(int fd);

struct AccessPolicy {
    uid_t hostUser = 0;                    // the user the host runs as
    std::optional<gid_t> privilegedGroup;  // members are privileged

    // The host's own user and the administrators' group by its name.
    static AccessPolicy forThisProcess();
    // The same with another group name (an empty name: no group).
    static AccessPolicy forThisProcess(const std::string& groupName);

    bool isPrivileged(const PeerIdentity& peer) const;
};

}  // namespace corvex::driverlink
