#include "platform/posix/testing/temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace corvex::testing {

TempDir::TempDir(const std::string& prefix, Place place, mode_t mode) {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    const char* root = std::getenv("CORVEX_ROOT");
    if (place == Place::TestRoot && root != nullptr && *root != '\0') {
        base = root;
        std::filesystem::create_directories(base);
    }
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a temporary directory " + pattern);
    }
    path_ = pattern;
    if (::chmod(path_.c_str(), mode) != 0) {
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw std::system_error(error, std::generic_category(),
                                "cannot set the mode of " + pattern);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvex::testing
