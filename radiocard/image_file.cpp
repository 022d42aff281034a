/*
 * Reads a firmware image file into memory and vets it, checks an image against the adapter's
 * hardware level, and turns FlashImage results and progress stages into the messages a person
 * sees. readImageFile returns an ImageFile that holds either result 0 with the image bytes, or a
 * kFlash error code with the bytes emptied. checkCompatibility is a separate step that the caller
 * runs on those bytes once the file has read cleanly.
 */
#include "radiocard/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "contract/firmware_image.h"
#include "contract/requests.h"
#include "radiocard/results.h"

namespace corvex::radiocard {

namespace {

// Closes the descriptor on every path out.
struct FileDescriptor {
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Copying is deleted so that exactly one owner closes the descriptor.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

}  // namespace

ImageFile readImageFile(const std::filesystem::path& path) {
    ImageFile out;
    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        out.result = kFlashCannotOpen;
        return out;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        out.result = kFlashReadFailed;
        return out;
    }
    // Only a regular file's size can be trusted before reading, so the size is checked here; a
    // device or pipe is read through and judged by the bytes it yields.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != fw::kImageBytes) {
        out.result = kFlashBadImage;  // an image is exactly 128 KB
        return out;
    }
    // Read one byte more than an image holds, so that a file that grew (or a
    // device that never ends) is seen as what it is.
    out.bytes.resize(fw::kImageBytes + 1);
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(file.fd, out.bytes.data() + got, out.bytes.size() - got);
        // A read interrupted by a signal moved no bytes and is simply retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.result = kFlashReadFailed;
            out.bytes.clear();
            return out;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Fewer bytes than fstat reported means the file shrank or the reads ended early.
    if (S_ISREG(st.st_mode) && got < static_cast<std::size_t>(st.st_size)) {
        out.result = kFlashReadShort;
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(got);
    // The format check runs on exactly the bytes read, so a file that grew past the image size is
    // judged at its real length.
    if (fw::checkImage(out.bytes) != fw::ImageError::None) {
        out.result = kFlashBadImage;
        out.bytes.clear();
        return out;
    }
    return out;
}

int checkCompatibility(const std::vector<std::uint8_t>& image,
                       std::optional<std::uint16_t> hardwareLevel) {
    if (!hardwareLevel) {
        return 0;
    }
    const auto info = fw::readImage(image);
    // Example: with an adapter at level 3, an image requiring level 4 is incompatible; if
    // readImage yields nothing, only the compatibility-word test below applies.
    if (info && info->requiredLevel > *hardwareLevel) {
        return kFlashIncompatible;
    }
    if (fw::compatibilityWord(image) < *hardwareLevel) {
        return kFlashIncompatible;
    }
    return 0;
}

std::optional<std::string> flashResultText(int result, std::string_view fileName) {
    switch (result) {
        case kFlashDone:
            return "Firmware Upgrade Complete!";
        case kFlashIncompatible:
            return "Firmware Incompatible With Hardware!";
        case kFlashCannotOpen:
            return "Unable to Open " + std::string(fileName);
        case kFlashBadImage:
            return "Bad Firmware Image File! (" + std::string(fileName) + ")";
        case kFlashReadFailed:
        // Both read failures give a person the same message, and so do the three write failures
        // below.
        case kFlashReadShort:
            return "Error Reading " + std::string(fileName);
        case kFlashBeginFailed:
        case kFlashBlockFailed:
        case kFlashWriteFailed:
            return "Error Writing to Flash Memory!";
        // Any value that is not one of the load's own codes gets no text, so the caller can
        // describe it another way.
        default:
            return std::nullopt;
    }
}

std::string_view flashStageText(std::uint32_t stage) {
    switch (stage) {
        case flashstage::kBegun:
            return "Firmware Upgrade In Progress...";
        case flashstage::kErasing:
            return "Erasing Flash...";
        case flashstage::kWriting:
            return "Writing Firmware...";
        case flashstage::kRestarting:
            return "Restarting Adapter...";
        case flashstage::kComplete:
            return "Firmware Upgrade Complete!";
        // Any stage not listed here, including the failure stages, reads as a failed upgrade.
        default:
            return "Firmware Upgrade Failed!";
    }
}

}  // namespace corvex::radiocard
