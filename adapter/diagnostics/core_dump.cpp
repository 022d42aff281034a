/*
 * Reads the adapter and driver dumps through a CCardX200 and writes them to disk through DumpFile.
 * readAdapterDump reads auxiliary memory block by block, masks the key bytes of each block as it
 * arrives, then appends the host registers; any failed read clears the buffer and returns a reason
 * from readFailureReason. The driver dump takes two calls: driverDumpSize asks for the size with
 * no buffer and checks it, then readDriverSnapshot fetches exactly that many bytes. DumpFile holds
 * one descriptor and one temporary path at a time; open, write and commit run in that order, and
 * discard, also run by the destructor, removes whatever is left.
 */
#include "adapter/diagnostics/core_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "adapter/diagnostics/dump_text.h"
#include "radiocard/results.h"

namespace corvex::diagnostics {

// Only the access-denied code gets its own words; every other error reads as the adapter not
// answering.
std::string readFailureReason(int lastError) {
    return lastError == radiocard::kErrorAccessDenied ? "access denied"
                                                      : "the adapter did not answer";
}

bool readOk(const CCard& card, int result) {
    // Both must hold: a zero result and a last error that is not negative.
    return result == 0 && card.LastError() >= 0;
}

std::optional<std::string> readAdapterDump(CCardX200& card, std::vector<std::uint8_t>& dump) {
    // The buffer is sized to the whole dump first, so each block and the registers are written in
    // place at fixed offsets.
    dump.assign(kAdapterDumpBytes, 0);
    for (std::size_t block = 0; block < kAuxBlocks; ++block) {
        // Block k starts at k x 8192, so block 3 reads from 0x6000; the same number is both the
        // auxiliary address and the offset in dump.
        const std::uint32_t address = static_cast<std::uint32_t>(block * kAuxBlockBytes);
        std::uint8_t* at = dump.data() + address;
        std::memset(at, 0, kAuxBlockBytes);
        if (!readOk(card, card.ReadAuxRegBytes(address, at, static_cast<int>(kAuxBlockBytes)))) {
            const std::string reason = readFailureReason(card.LastError());
            dump.clear();
            return reason;
        }
        // Masking goes by the block's address, so only block 0 (0x0000-0x1FFF) can touch the key
        // area 0x400-0x5FF.
        maskKeyBytes(address, std::span<std::uint8_t>(at, kAuxBlockBytes));
    }
    // The host registers follow the memory, at offset 131,072.
    std::uint8_t* regs = dump.data() + kAuxMemoryBytes;
    if (!readOk(card, card.ReadRegBytes(0, regs, static_cast<int>(kHostRegisterBytes)))) {
        const std::string reason = readFailureReason(card.LastError());
        dump.clear();
        return reason;
    }
    return std::nullopt;
}

std::optional<int> driverDumpSize(CCardX200& card, std::string& reason) {
    // A null buffer of length 0 asks only for the size.
    const int size = card.GetCoreDump(nullptr, 0);
    // An error counts here only when no positive size came back with it.
    if (card.LastError() < 0 && size <= 0) {
        reason = readFailureReason(card.LastError());
        return std::nullopt;
    }
    if (size <= 0) {
        reason = "the driver reported no state";
        return std::nullopt;
    }
    if (size > kDriverDumpLimit) {
        reason = "the driver reported " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    return size;
}

std::optional<std::string> readDriverSnapshot(CCardX200& card, std::vector<std::uint8_t>& buffer,
                                              int size) {
    buffer.assign(static_cast<std::size_t>(size), 0);
    const int copied = card.GetCoreDump(buffer.data(), size);
    // A short copy is reported with the card's error when it has one.
    if (copied != size) {
        return card.LastError() < 0 ? readFailureReason(card.LastError())
                                    : std::string("the driver gave a short snapshot");
    }
    return std::nullopt;
}

// ---- The dump file -----------------------------------------------------------------------------

bool DumpFile::open(const std::filesystem::path& target) {
    discard();
    target_ = target;
    std::random_device random;
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Up to 16 random names are tried; O_EXCL makes a name already taken fail with EEXIST, the
    // only failure that earns another try, and O_NOFOLLOW refuses a link at the temporary name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ =
            dir / ("." + target.filename().string() + ".tmp" + std::to_string(random() % 1000000));
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        temp_.clear();
        return false;
    }
    // The umask may have taken bits the file never had; make sure of 0600.
    ::fchmod(fd_, 0600);
    return true;
}

bool DumpFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked or be interrupted; the loop resumes from done and
        // retries on EINTR until every byte is written.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = std::strerror(errno);
            discard();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DumpFile::commit() {
    if (fd_ < 0) {
        return false;
    }
    // The data is synced before the rename, so the target is only replaced by bytes already on
    // disk.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        error_ = std::strerror(errno);
        fd_ = -1;
        discard();
        return false;
    }
    fd_ = -1;
    // The temporary file lies in the target's folder, so rename replaces the target in one step: a
    // reader sees the old dump or the whole new one.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = std::strerror(errno);
        discard();
        return false;
    }
    // Clearing the name keeps discard, and so the destructor, from deleting the renamed file.
    temp_.clear();
    return true;
}

void DumpFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

std::optional<std::string> writeDumpFile(const std::filesystem::path& target,
                                         std::span<const std::uint8_t> bytes) {
    DumpFile file;
    if (!file.open(target) || !file.write(bytes) || !file.commit()) {
        return file.error();
    }
    return std::nullopt;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec1;
    std::error_code ec2;
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
    // file not yet made can still be compared.
    const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec1), ec1);
    const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec2), ec2);
    if (ec1 || ec2) {
        // When either path cannot be resolved, the lexically normalised spellings are compared
        // instead.
        return a.lexically_normal() == b.lexically_normal();
    }
    return ca == cb;
}

}  // namespace corvex::diagnostics
