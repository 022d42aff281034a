// What kind of storage a file lies on, as far as a program that reads a file
// slowly over a long time cares: a file on a network file system can vanish
// or change under the reader (the server goes away, another machine writes
// it), so such a program copies it to local storage first.
#pragma once

#include <cstdint>
#include <string>

namespace corvex::posix {

enum class DriveKind {
    Local,    // read in place (removable media too)
    Remote,   // a network file system: NFS, SMB/CIFS/SMB2, 9P, AFS, Ceph, FUSE
    Unknown,  // statfs could not examine the path
};

// The kind of a file system by the type statfs reports (f_type).
DriveKind driveKindOfType(std::uint64_t fileSystemType);

// The kind of the file system holding `path` (statfs); Unknown when statfs
// fails (a missing path, no permission to search a folder on the way).
DriveKind driveKind(const std::string& path);

}  // namespace corvex::posix
