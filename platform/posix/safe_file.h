// Writing the files the driver host keeps, in directories that others may be
// able to change.
//
// The machine data directory may be writable by the administrators' group, so
// a member could leave a symbolic link where the host is about to write
// (`eventlog.jsonl`, `adapters`, a temporary file) and have a root host write
// wherever the link points. Every function here therefore:
//   - opens the directory itself with O_NOFOLLOW | O_DIRECTORY and checks the
//     open descriptor: a real directory, owned by the expected user (or
//     root), writable by nobody but that user and, when named, one trusted
//     group;
//   - opens files relative to that descriptor with O_NOFOLLOW, so a link
//     planted afterwards is refused rather than followed;
//   - writes a whole file as a fresh temporary (O_CREAT | O_EXCL, in the same
//     directory), fsyncs it, sets its mode and group, and renames it over the
//     target: a reader sees the old file or the new one, never half of one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvex::posix {

// Whom a directory the host writes in must belong to.
struct DirectoryTrust {
    uid_t owner = 0;  // besides root
    // A group that may also write the directory (the administrators'); no
    // other group, and never everyone.
    std::optional<gid_t> writerGroup;

    // This process's effective user, and the administrators' group when it
    // exists.
    static DirectoryTrust forThisProcess();
};

// Checks `dir` without changing anything: a directory (not a symbolic link
// to one), owned by `trust.owner` or root, writable by nobody else but the
// trusted group. Returns what is wrong, naming the directory.
std::optional<std::string> checkDirectory(const std::filesystem::path& dir,
                                          const DirectoryTrust& trust);

// What ensureTrustedDirectory() does with the mode of a directory that
// exists already.
enum class ExistingMode {
    Keep,      // leave it
    Restrict,  // take away every permission bit beyond `mode` (when it is ours)
};

// Creates `dir` (and missing parents) with exactly `mode` when it is missing,
// then checks it as checkDirectory() does.
std::optional<std::string> ensureTrustedDirectory(const std::filesystem::path& dir, mode_t mode,
                                                  const DirectoryTrust& trust,
                                                  ExistingMode existing = ExistingMode::Keep);

struct FileWrite {
    mode_t mode = 0600;
    // The group the file is given (with `mode`'s group bits); none: the
    // process's own.
    std::optional<gid_t> group;
    DirectoryTrust trust = DirectoryTrust::forThisProcess();
};

// Replaces `file` with `contents` through a temporary file and a rename.
// The directory must exist and pass checkDirectory(); a symbolic link at
// `file` is replaced, never followed. Returns what is wrong, naming the file;
// nothing is left behind then.
std::optional<std::string> writeFileSafely(const std::filesystem::path& file,
                                           std::string_view contents, const FileWrite& how = {});

// Appends `bytes` to `file`, creating it with `how.mode` when missing. Refuses
// a symbolic link at `file` and anything but a regular file.
std::optional<std::string> appendToFile(const std::filesystem::path& file, std::string_view bytes,
                                        const FileWrite& how = {});

// Moves `file` aside to `file` + `suffix` (+ ".1", ".2", ... when that name
// is taken), in the same checked directory, and gives the new path in `moved`.
std::optional<std::string> moveAside(
    const std::filesystem::path& file, std::string_view suffix, std::filesystem::path& moved,
    const DirectoryTrust& trust = DirectoryTrust::forThisProcess());

}  // namespace corvex::posix
