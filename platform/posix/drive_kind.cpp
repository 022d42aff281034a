#include "platform/posix/drive_kind.h"

#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace corvex::posix {

namespace {

// The file system types (statfs f_type) of network file systems, as the
// kernel's magic numbers give them.
constexpr std::array<std::uint64_t, 9> kRemoteTypes{
    0x6969,      // NFS
    0x517B,      // SMB (smbfs)
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2 (ksmbd clients, newer cifs)
    0x01021997,  // 9P (v9fs)
    0x5346414F,  // AFS (OpenAFS)
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x65735546,  // FUSE (sshfs and the like)
};

}  // namespace

DriveKind driveKindOfType(std::uint64_t fileSystemType) {
    const bool remote =
        std::find(kRemoteTypes.begin(), kRemoteTypes.end(), fileSystemType) != kRemoteTypes.end();
    return remote ? DriveKind::Remote : DriveKind::Local;
}

DriveKind driveKind(const std::string& path) {
    struct statfs info {};
    if (path.empty() || ::statfs(path.c_str(), &info) != 0) {
        return DriveKind::Unknown;
    }
    // f_type is a signed word on some architectures: its bit pattern counts.
    return driveKindOfType(static_cast<std::uint32_t>(info.f_type));
}

}  // namespace corvex::posix
