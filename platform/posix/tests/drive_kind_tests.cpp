/*
 * Checks how file system types map to drive kinds. A table of statfs type numbers, each with its
 * file system's name, feeds driveKindOfType, and driveKind is tried on paths that can and cannot
 * be examined. Network and user-space file systems count as remote, while disks, memory and
 * removable media count as local.
 */
#include "platform/posix/drive_kind.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/posix/testing/temp_dir.h"

namespace corvex::posix {
namespace {

TEST(DriveKindTest, NetworkFileSystemsAreRemoteEverythingElseLocal) {
    struct Case {
        const char* name;
        std::uint64_t type;
        DriveKind kind;
    };
    const Case cases[] = {
        {"nfs", 0x6969, DriveKind::Remote},
        {"smbfs", 0x517B, DriveKind::Remote},
        {"cifs", 0xFF534D42, DriveKind::Remote},
        {"smb2", 0xFE534D42, DriveKind::Remote},
        {"9p", 0x01021997, DriveKind::Remote},
        {"openafs", 0x5346414F, DriveKind::Remote},
        {"kafs", 0x6B414653, DriveKind::Remote},
        {"ceph", 0x00C36400, DriveKind::Remote},
        {"fuse", 0x65735546, DriveKind::Remote},
        // Local disks, memory and removable media are read in place.
        {"ext4", 0xEF53, DriveKind::Local},
        {"tmpfs", 0x01021994, DriveKind::Local},
        {"xfs", 0x58465342, DriveKind::Local},
        {"btrfs", 0x9123683E, DriveKind::Local},
        {"overlay", 0x794C7630, DriveKind::Local},
        {"vfat (a memory stick)", 0x4D44, DriveKind::Local},
        {"iso9660 (a CD)", 0x9660, DriveKind::Local},
        {"udf (a DVD)", 0x15013346, DriveKind::Local},
    };
    for (const Case& c : cases) {
        // The file system's name is printed on failure, so a wrong entry can be found without
        // reading its number.
        EXPECT_EQ(driveKindOfType(c.type), c.kind) << c.name;
    }
}

TEST(DriveKindTest, APathStatfsCannotExamineIsUnknown) {
    testing::TempDir dir;
    // Neither the empty path nor a path under a folder that does not exist can be examined, so
    // both must give Unknown rather than a kind.
    EXPECT_EQ(driveKind(""), DriveKind::Unknown);
    EXPECT_EQ(driveKind((dir.path() / "gone" / "image.img").string()), DriveKind::Unknown);
    // The test's own temporary folder lies on local storage.
    EXPECT_EQ(driveKind(dir.path().string()), DriveKind::Local);
}

}  // namespace
}  // namespace corvex::posix
