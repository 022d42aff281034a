/*
 * Implements CCardX200's adapter operations on top of CCard::request. Some operations send a
 * single u32 query. Others read and write whole fixed-size records, whose sizes come from the
 * kRequests table and are checked at compile time against the record views. Record, register and
 * memory operations send an input buffer that names kDataAreaAddress, and the data travels in the
 * data area. Most public methods reduce the driver's result to 0 or the negative failure through
 * outcome.
 */
#include "radiocard/ccard_x200.h"

#include <algorithm>
#include <cstring>

#include "contract/byte_order.h"
#include "contract/requests.h"
#include "platform/driverlink/protocol.h"

namespace corvex {

namespace {

// dataAreaRequest accepts counts from 1 to this value only.
constexpr int kMaxCount = 0xFFFF;  // the driver uses the low 16 bits of a count

// The record views the fixed-record requests fill hold what the table moves.
// (A search by value: comparing the address of a found entry with null is
// not a constant expression under the undefined-behaviour sanitizer.)
constexpr bool movesWhole(std::uint32_t code, std::size_t storage) {
    // True only when the code is in the table, is a fixed record, and its record fits the given
    // storage. Because the check runs at compile time, a table change that grows one of these
    // records stops the build.
    for (const RequestEntry& e : kRequests) {
        if (e.code == code) {
            return e.isFixedRecord() && e.recordBytes() <= storage;
        }
    }
    return false;
}
static_assert(movesWhole(oid::kReadConfig2, _CFG_X200::size()) &&
              movesWhole(oid::kWriteConfig2, _CFG_X200::size()));
static_assert(movesWhole(oid::kReadApList, _STAPLIST::size()) &&
              movesWhole(oid::kWriteApList, _STAPLIST::size()));
static_assert(movesWhole(oid::kReadSsidList, _STSSID::size()) &&
              movesWhole(oid::kWriteSsidList, _STSSID::size()));
static_assert(movesWhole(oid::kStats32Delta, _STSTATISTICS32::kDeltaSize) &&
              movesWhole(oid::kStats32DeltaClear, _STSTATISTICS32::kDeltaSize));

std::size_t recordBytes(std::uint32_t code) {
    // Depends on the code being in kRequests; every code readFixed and writeFixed receive in this
    // file is one of those the static_asserts above check.
    return findRequest(code)->recordBytes();
}

}  // namespace

int CCardX200::GetRadioState(int& on) {
    std::uint32_t v = 0;
    // on is written only when the request succeeds; outcome turns the positive byte count into 0.
    const int r = requestU32(oid::kMacEnabled, v);
    if (r >= 0) {
        on = v != 0 ? 1 : 0;
    }
    return outcome(r);
}

int CCardX200::radioOn() {
    return outcome(request(oid::kRadioOn, {}, 0));
}

int CCardX200::radioOff() {
    return outcome(request(oid::kRadioOff, {}, 0));
}

int CCardX200::KeepAwake() {
    // Sends the value 1 as a little-endian u32 in a 4-byte buffer.
    return outcome(request(oid::kStayAwake, {1, 0, 0, 0}, 4));
}

int CCardX200::IsMaxPowerSaveOn(int& on) {
    std::uint32_t v = 0;
    const int r = requestU32(oid::kHostSleepAllowed, v);
    if (r >= 0) {
        on = v != 0 ? 1 : 0;
    }
    return outcome(r);
}

int CCardX200::readFixed(std::uint32_t code, std::uint8_t* image) {
    const std::size_t size = recordBytes(code);
    std::vector<std::uint8_t> out;
    const int r = request(code, {}, size, &out);
    if (r < 0) {
        return r;
    }
    // The driver must report exactly the record size. For example, with a 100-byte record, a
    // result of 96 gives kFailed and leaves image untouched.
    if (static_cast<std::size_t>(r) != size || out.size() < size) {
        return fail(private_result::kFailed);
    }
    std::memcpy(image, out.data(), size);
    return 0;
}

int CCardX200::writeFixed(std::uint32_t code, const std::uint8_t* image) {
    const std::size_t size = recordBytes(code);
    const int r = request(code, std::vector<std::uint8_t>(image, image + size), size);
    if (r < 0) {
        return r;
    }
    // A write succeeds only when the driver reports the whole record as taken.
    return static_cast<std::size_t>(r) == size ? 0 : fail(private_result::kFailed);
}

int CCardX200::GetConfiguration(_CFG_X200& config, _STAPLIST& aps, _STSSID& ssids, int) {
    // The three records are read in order, and the first failure stops the rest. Records read
    // before it are already filled. The trailing int is ignored.
    if (const int r = readFixed(oid::kReadConfig2, config.data()); r != 0) {
        return r;
    }
    if (const int r = readFixed(oid::kReadApList, aps.data()); r != 0) {
        return r;
    }
    return readFixed(oid::kReadSsidList, ssids.data());
}

int CCardX200::SetConfiguration(const _CFG_X200& config, const _STAPLIST& aps, const _STSSID& ssids,
                                int) {
    if (const int r = writeFixed(oid::kWriteConfig2, config.data()); r != 0) {
        return r;
    }
    if (const int r = writeFixed(oid::kWriteApList, aps.data()); r != 0) {
        return r;
    }
    return writeFixed(oid::kWriteSsidList, ssids.data());
}

int CCardX200::GetStatus(_STSTATUS& status) {
    return ReadRID(rid::kStatus, status.data(), static_cast<int>(rid_size::kStatus));
}

int CCardX200::GetCaps(_STCAPS& caps) {
    return ReadRID(rid::kCapabilities, caps.data(), static_cast<int>(rid_size::kCapabilities));
}

int CCardX200::readStats(std::uint32_t code, _STSTATISTICS32& stats) {
    std::array<std::uint8_t, _STSTATISTICS32::kDeltaSize> delta{};
    if (const int r = readFixed(code, delta.data()); r != 0) {
        return r;
    }
    // The delta record fills only the start of stats; clear() first leaves every field beyond
    // kDeltaSize at zero.
    stats.clear();
    std::memcpy(stats.data(), delta.data(), delta.size());
    return 0;
}

int CCardX200::GetStats(_STSTATISTICS32& stats) {
    return readStats(oid::kStats32Delta, stats);
}

int CCardX200::ResetStats(_STSTATISTICS32& stats) {
    // Same read as GetStats, but with the request code that also clears the deltas.
    return readStats(oid::kStats32DeltaClear, stats);
}

int CCardX200::dataAreaRequest(std::uint32_t code, std::vector<std::uint8_t> input, void* in,
                               const void* out, int count) {
    // in takes precedence over out. For a read, the caller's buffer is sent as the data area and
    // filled from what comes back; the input buffer's length becomes the information buffer
    // length.
    const void* buffer = in != nullptr ? in : out;
    if (buffer == nullptr || count <= 0 || count > kMaxCount) {
        return fail(radiocard::kErrorBadArgument);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> area(bytes, bytes + count);
    const std::size_t length = input.size();
    const int r = request(code, std::move(input), length, nullptr, &area);
    if (r < 0) {
        return r;
    }
    if (in != nullptr) {
        // Copies back at most count bytes, and fewer if the returned area is shorter. The call
        // returns 0 rather than the driver's count.
        std::memcpy(in, area.data(),
                    std::min<std::size_t>(area.size(), static_cast<std::size_t>(count)));
    }
    return 0;
}

int CCardX200::recordRequest(std::uint32_t code, std::uint16_t rid, void* in, const void* out,
                             int count) {
    // The record layout names the data area address, the byte count and the 16-bit record number.
    std::vector<std::uint8_t> input(request_layout::kRecordBufferBytes, 0);
    storeLe32(input, request_layout::kRecordAddress, radiocard::kDataAreaAddress);
    storeLe32(input, request_layout::kRecordLength, static_cast<std::uint32_t>(count));
    storeLe16(input, request_layout::kRecordNumber, rid);
    return dataAreaRequest(code, std::move(input), in, out, count);
}

int CCardX200::ReadRID(std::uint16_t rid, void* buffer, int count) {
    return recordRequest(oid::kRecordRead, rid, buffer, nullptr, count);
}

int CCardX200::WriteRID(std::uint16_t rid, const void* buffer, int count) {
    return recordRequest(oid::kRecordWrite, rid, nullptr, buffer, count);
}

int CCardX200::WriteRIDIgnoreMac(std::uint16_t rid, const void* buffer, int count) {
    return recordRequest(oid::kRecordWriteIgnoreMac, rid, nullptr, buffer, count);
}

int CCardX200::GetCoreDump(void* buffer, int size) {
    // Without a buffer, this sends the request with a zero-length buffer and returns the driver's
    // raw result.
    if (buffer == nullptr) {
        return request(oid::kStateDump, {}, 0);
    }
    if (size <= 0 || static_cast<std::size_t>(size) > driverlink::kMaxInfoBytes) {
        return fail(radiocard::kErrorBadArgument);
    }
    std::vector<std::uint8_t> out;
    const int r = request(oid::kStateDump, {}, static_cast<std::size_t>(size), &out);
    if (r < 0) {
        return r;
    }
    // Copies no more than the bytes received or the driver's count, and returns that count.
    std::memcpy(buffer, out.data(), std::min<std::size_t>(out.size(), static_cast<std::size_t>(r)));
    return r;
}

int CCardX200::rangeRequest(std::uint32_t code, std::uint32_t start, void* in, const void* out,
                            int count) {
    // The range layout holds the start (a register number or memory address), the data area
    // address and the byte count.
    std::vector<std::uint8_t> input(request_layout::kRangeBufferBytes, 0);
    storeLe32(input, request_layout::kRangeStart, start);
    storeLe32(input, request_layout::kRangeAddress, radiocard::kDataAreaAddress);
    storeLe32(input, request_layout::kRangeCount, static_cast<std::uint32_t>(count));
    return dataAreaRequest(code, std::move(input), in, out, count);
}

int CCardX200::ReadRegBytes(std::uint16_t reg, void* buffer, int count) {
    return rangeRequest(oid::kRegisterRead, reg, buffer, nullptr, count);
}

int CCardX200::WriteRegBytes(std::uint16_t reg, const void* buffer, int count) {
    return rangeRequest(oid::kRegisterWrite, reg, nullptr, buffer, count);
}

int CCardX200::ReadAuxRegBytes(std::uint32_t address, void* buffer, int count) {
    return rangeRequest(oid::kMemoryRead, address, buffer, nullptr, count);
}

int CCardX200::WriteAuxRegBytes(std::uint32_t address, const void* buffer, int count) {
    return rangeRequest(oid::kMemoryWrite, address, nullptr, buffer, count);
}

}  // namespace corvex
