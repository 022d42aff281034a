// The two core dumps, shared by the client utility's dump windows and
// `radioctl core-dump`, and the private dump file they are written to.
//
// Adapter dump (131,136 bytes): auxiliary memory 0x00000-0x1FFFF read in 16
// blocks of 8,192 bytes in address order, the key bytes masked, then the 64
// bytes of host registers 0-63. Driver dump: the driver's state of the
// adapter (GetCoreDump), one snapshot per call.
//
// Every read is checked: a block buffer is cleared before its read, and a
// failed read ends the dump with a reason instead of saving stale bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "radiocard/ccard_x200.h"

namespace corvex::diagnostics {

inline constexpr std::size_t kAuxBlockBytes = 8192;
inline constexpr std::size_t kAuxBlocks = 16;
inline constexpr std::size_t kAuxMemoryBytes = kAuxBlockBytes * kAuxBlocks;
inline constexpr std::size_t kHostRegisterBytes = 64;
inline constexpr std::size_t kAdapterDumpBytes = kAuxMemoryBytes + kHostRegisterBytes;
static_assert(kAdapterDumpBytes == 131'136);
// The largest driver state snapshot the programs accept (the driver's state
// is 139,136 bytes; a size above this is not believed).
inline constexpr int kDriverDumpLimit = 1 << 20;

// Why a read failed, in words: "access denied" when the driver host refused
// the request to this user, else "the adapter did not answer".
std::string readFailureReason(int lastError);

// A read of adapter memory that succeeded; the card's last error must not
// be negative.
bool readOk(const CCard& card, int result);

// Fills `dump` with the adapter dump. On a failed read, nothing is kept and
// the reason is returned.
std::optional<std::string> readAdapterDump(CCardX200& card, std::vector<std::uint8_t>& dump);

// The size of the driver's state: nothing (with the reason in `reason`)
// when the query fails, answers 0 or less, or exceeds kDriverDumpLimit.
std::optional<int> driverDumpSize(CCardX200& card, std::string& reason);
// One snapshot of `size` bytes into `buffer` (cleared first); the reason
// when it fails or comes back short.
std::optional<std::string> readDriverSnapshot(CCardX200& card, std::vector<std::uint8_t>& buffer,
                                              int size);

// A dump file in the making: a private (0600) temporary file beside the
// target, renamed over the target by commit(). Until then the target is
// untouched, and a file given up (destroyed uncommitted) is removed.
class DumpFile {
  public:
    // Creates the temporary file; false (with errno's text in error()) when
    // it cannot be created.
    bool open(const std::filesystem::path& target);
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes, renames over the target; false when either fails (the
    // temporary file is removed then).
    bool commit();
    void discard();
    const std::string& error() const { return error_; }

    DumpFile() = default;
    ~DumpFile() { discard(); }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

  private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
};

// Writes `bytes` to `target` through a DumpFile; the error text, or nothing.
std::optional<std::string> writeDumpFile(const std::filesystem::path& target,
                                         std::span<const std::uint8_t> bytes);

// Whether two file names name the same file (compared after making them
// absolute and resolving what exists of them).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace corvex::diagnostics
