// A directory of a test's own, made fresh on construction and removed with
// everything in it on destruction.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvex::testing {

// A fresh directory named `<prefix>XXXXXX` in the place `place` names.
// `mode` is applied after creation (mkdtemp makes it 0700):
// kOthersPassThrough lets another user pass through, for tests that act as a
// second user.
// Throws std::system_error when the directory cannot be made, so a test
// never runs against a missing directory.
class TempDir {
  public:
    enum class Place {
        System,    // the system's temporary directory
        TestRoot,  // below $CORVEX_ROOT when set, else the system's
        // A memory file system (/dev/shm) when the machine lets us write
        // there, else the system's: durable writes then cost nothing.
        Memory,
    };

    // The mode of a directory that other users may pass through, for tests
    // where a second user reaches a socket or a file inside.
    static constexpr mode_t kOthersPassThrough = 0755;

    explicit TempDir(const std::string& prefix = "corvex-", Place place = Place::System,
                     mode_t mode = 0700);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace corvex::testing
