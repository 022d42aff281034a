// Where the driver host's socket lives, and the host's end of it.
//
// The path is $CORVEX_DRIVER_SOCKET when set, else "ornisn4d.sock" in the
// runtime directory (platform/posix/paths.h: $CORVEX_ROOT/run, /run/corvex,
// $XDG_RUNTIME_DIR/corvex or /tmp/corvex-<uid>).
//
// Permissions. Any local user may connect, since the read-only requests are
// open to everyone; what a caller may do is decided per request from the
// peer's credentials (SO_PEERCRED), never from file modes. So the socket is
// 0666, and its directory is 0755, owned by the host's user: nobody else can
// create, rename or remove anything in it, which is what makes the checks
// below safe against a swapped file between the check and the use.
//
// The host only ever removes its own socket: before binding, an existing path
// is removed only when it is a socket (not a symbolic link, not a file)
// owned by the host's user and no host answers on it; at close, only when it
// is still the very socket this host bound (same device and inode).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvex::driverlink {

inline constexpr const char* kSocketEnvironment = "CORVEX_DRIVER_SOCKET";
inline constexpr const char* kSocketFileName = "ornisn4d.sock";
inline constexpr mode_t kSocketDirectoryMode = 0755;
inline constexpr mode_t kSocketMode = 0666;
inline constexpr int kListenBacklog = 16;

// The socket path clients connect to and the host listens on.
std::filesystem::path driverSocketPath();

// The host's listening socket. Not copyable; closing unlinks the path when it
// still names this socket.
class Listener {
  public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Prepares the directory and binds `path`. Returns a message saying what
    // is wrong and what to do when it cannot, and changes nothing then.
    std::optional<std::string> open(const std::filesystem::path& path);
    void close();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    int fd_ = -1;
    std::filesystem::path path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Checks that `dir` is a directory (not a link to one) owned by this process's
// user and writable by nobody else; creates it with kSocketDirectoryMode when
// it is missing (its parents as needed). Returns what is wrong.
std::optional<std::string> prepareSocketDirectory(const std::filesystem::path& dir);

}  // namespace corvex::driverlink
