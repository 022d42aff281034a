/*
 * Makes a fresh directory with mkdtemp under a base chosen by the place, gives it the requested
 * mode, and removes it with everything in it on destruction. Construction either leaves a
 * directory with that mode or throws, and a failed chmod removes what mkdtemp made first.
 */
#include "platform/posix/testing/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace corvex::testing {

namespace {

// The folder a directory of `place` goes into, created when missing.
std::filesystem::path baseOf(TempDir::Place place) {
    switch (place) {
        case TempDir::Place::System:
            break;
        case TempDir::Place::TestRoot:
            // An unset or empty CORVEX_ROOT falls back to the system's directory. A set one is
            // created with its parents, and that call throws when it cannot.
            if (const char* root = std::getenv("CORVEX_ROOT"); root != nullptr && *root != '\0') {
                std::filesystem::create_directories(root);
                return root;
            }
            break;
        case TempDir::Place::Memory: {
            const std::filesystem::path shm = "/dev/shm";
            std::error_code ec;
            // The error_code overload keeps a missing /dev/shm from throwing; it is used only when
            // it is a directory this process may write to.
            if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) {
                return shm;
            }
            break;
        }
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir(const std::string& prefix, Place place, mode_t mode) {
    const std::filesystem::path base = baseOf(place);
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six trailing X's in the buffer itself, which is why the pattern is then
    // taken as the path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a temporary directory " + pattern);
    }
    path_ = pattern;
    if (::chmod(path_.c_str(), mode) != 0) {
        // Saved before remove_all, which may change errno.
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw std::system_error(error, std::generic_category(),
                                "cannot set the mode of " + pattern);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvex::testing
