// A directory of a test's own, made fresh on construction and removed with
// everything in it on destruction.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvex::testing {

// A fresh directory named `<prefix>XXXXXX` in the system's temporary
// directory, or below $CORVEX_ROOT when `place` says so and the test script
// set it. `mode` is applied after creation (mkdtemp makes it 0700): 0755
// lets another user pass through, for tests that act as a second user.
// Throws std::system_error when the directory cannot be made, so a test
// never runs against a missing directory.
class TempDir {
  public:
    enum class Place {
        System,    // the system's temporary directory
        TestRoot,  // below $CORVEX_ROOT when set, else the system's
    };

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
