// A directory of a test's own, removed with everything in it at the end.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvex::driverlink::testing {

class TempDir {
  public:
    enum class Place {
        TestRoot,  // below $CORVEX_ROOT when the test script set it
        System,    // below the system's temporary directory, which every user
                   // can pass through (for tests that connect as another user)
    };

    explicit TempDir(Place place = Place::TestRoot, mode_t mode = 0755) {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        const char* root = std::getenv("CORVEX_ROOT");
        if (place == Place::TestRoot && root != nullptr && *root != '\0') {
            base = root;
            std::filesystem::create_directories(base);
        }
        std::string pattern = (base / "dl-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            ::chmod(path_.c_str(), mode);
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace corvex::driverlink::testing
