/*
 * Answers the host's requests from plain fields a test sets. execute() records each request in
 * `seen`, then answers at once through answer() or, when holdNextRequest is set, keeps it until
 * completePending(). answer() sends each request to set, standard or private handling by adapter,
 * kind and code. Private codes try forcedResults first, then the request table's working-store
 * fixed records, then a switch over single codes that moves bytes between the caller's data area
 * and the records, registers or auxMemory. The world and echo hooks answer from socketReport,
 * echoAnswers and holdEchoes and log each call.
 */
#include "platform/driverlink/testing/fake_driver.h"

#include <algorithm>
#include <cstring>

#include "contract/byte_order.h"
#include "contract/records_rid.h"
#include "contract/requests.h"

namespace corvex::driverlink::testing {

namespace {

constexpr std::int32_t kU32Bytes = 4;

// Every private answer is success at host level, with the driver's own result in bytesDone, so a
// negative result wraps: -1 arrives as 0xFFFFFFFF. The buffer and area are moved out of the
// caller's vectors.
HostReply result(std::int32_t value, std::vector<std::uint8_t>& buffer,
                 std::vector<std::uint8_t>& area) {
    HostReply r;
    r.status = kStatusSuccess;
    r.bytesDone = static_cast<std::uint32_t>(value);
    r.buffer = std::move(buffer);
    r.dataArea = std::move(area);
    return r;
}

// Offset of [address, address + length) inside the caller's data area.
std::optional<std::size_t> areaOffset(const HostRequest& r, std::uint32_t address,
                                      std::uint32_t length) {
    // An address below the area's start can never lie inside it, and checking first keeps the
    // subtraction below from wrapping.
    if (address < r.dataAddress) {
        return std::nullopt;
    }
    const std::uint64_t offset = address - r.dataAddress;
    // The sum is in 64 bits, so a huge length cannot wrap past the check. With dataAddress 0x1000
    // and a 64-byte area, address 0x1030 with length 16 gives offset 48 and passes; length 17
    // fails.
    if (offset + length > r.dataArea.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
}

}  // namespace

FakeDriver::FakeDriver() {
    adapters.push_back(AdapterEntry{0, BusKind::PcCard, true, true, "WL22501"});
    // The records the configuration and 32-bit statistics requests reach, in
    // the size the request table moves them, filled with their record
    // number's low byte behind their length word.
    for (std::uint32_t code : {oid::kReadConfig, oid::kReadSsidList, oid::kReadApList,
                               oid::kStats32Delta, oid::kStats32DeltaClear}) {
        // findRequest is dereferenced unchecked, so each listed code has to be in the request
        // table.
        const RequestEntry& e = *findRequest(code);
        auto& image = records[e.record];
        // A 40-byte record thus begins 0x28 0x00, with the record number's low byte in every byte
        // after those two.
        image.assign(e.recordBytes(), static_cast<std::uint8_t>(e.record & 0xFF));
        storeLe16(image, 0, static_cast<std::uint16_t>(image.size()));
    }
}

ServerHooks FakeDriver::hooks() {
    ServerHooks h;
    // Each lambda captures this, so the driver has to outlive any server holding these hooks;
    // adapters is copied on every call, so later edits by a test show up.
    h.adapters = [this] { return adapters; };
    h.execute = [this](HostRequest r, HostReplyFn done) { execute(std::move(r), std::move(done)); };
    h.world = [this](const WorldRequest& w) {
        worldRequests.push_back(w);
        const bool cardServices = w.op == WorldOp::Sockets || w.op == WorldOp::Suspend ||
                                  w.op == WorldOp::Resume || w.op == WorldOp::ResetRequest;
        // With socketReport empty, every card-services operation is refused before any other case
        // is looked at.
        if (cardServices && socketReport.empty()) {
            return WorldReply{WorldStatus::Unavailable, "the world has no PC Card services"};
        }
        if (w.op == WorldOp::Sockets) {
            return WorldReply{WorldStatus::Done, socketReport};
        }
        // Only the access point named Lobby exists; other operations simply report done.
        if (w.op == WorldOp::AccessPoint && w.name != "Lobby") {
            return WorldReply{WorldStatus::UnknownTarget, "no access point named " + w.name};
        }
        return WorldReply{WorldStatus::Done, "done"};
    };
    h.echo = [this](std::uint64_t, const EchoRequest& e, std::function<void(EchoReply)> done) {
        echoRequests.push_back(e);
        EchoReply reply{EchoOutcome::TimedOut, 0};
        if (e.adapter != 0) {
            reply.outcome = EchoOutcome::NotRunning;
        } else if (e.address == echoAnswers) {
            // A 32-byte echo with sequence 3 to echoAnswers reports a round trip of 3203.
            reply = EchoReply{EchoOutcome::Replied, 100u * e.payloadBytes + e.sequence};
        }
        if (holdEchoes) {
            // The reply is fixed now and captured by value, so later changes to echoAnswers do not
            // alter a held echo.
            heldEchoes.push_back([done, reply] { done(reply); });
        } else {
            done(reply);
        }
    };
    return h;
}

bool FakeDriver::completeEcho() {
    if (heldEchoes.empty()) {
        return false;
    }
    // Held echoes complete oldest first; the entry leaves the list before it runs, so its callback
    // may start another echo.
    auto next = std::move(heldEchoes.front());
    heldEchoes.erase(heldEchoes.begin());
    next();
    return true;
}

std::size_t FakeDriver::countOf(std::uint32_t code) const {
    return static_cast<std::size_t>(std::count_if(
        seen.begin(), seen.end(), [code](const HostRequest& r) { return r.code == code; }));
}

bool FakeDriver::completePending() {
    if (!pending_) {
        return false;
    }
    // Taken out and cleared before done runs, so the reply may lead to a new held request without
    // losing it.
    auto [request, done] = std::move(*pending_);
    pending_.reset();
    done(answer(request));
    return true;
}

void FakeDriver::execute(HostRequest request, HostReplyFn done) {
    // The copy is taken before answer() moves buffer and data area out, so `seen` keeps the
    // caller's original input.
    seen.push_back(request);
    if (holdNextRequest) {
        // Only this one request waits; later ones are answered at once.
        holdNextRequest = false;
        pending_.emplace(std::move(request), std::move(done));
        return;
    }
    done(answer(request));
}

HostReply FakeDriver::answer(HostRequest& request) {
    if (request.adapter >= adapters.size()) {
        HostReply r;
        r.status = kStatusAdapterNotFound;
        return r;
    }
    if (request.kind == RequestKind::Set) {
        HostReply r;
        // Only the current packet filter may be set; it reports the whole buffer as taken without
        // storing anything.
        r.status =
            request.code == oid::kGenCurrentPacketFilter ? kStatusSuccess : kStatusInvalidOid;
        r.bytesDone =
            r.status == kStatusSuccess ? static_cast<std::uint32_t>(request.buffer.size()) : 0;
        return r;
    }
    if (oid::isPrivate(request.code)) {
        return answerPrivate(request);
    }
    return answerStandard(request);
}

HostReply FakeDriver::answerStandard(HostRequest& request) {
    HostReply r;
    if (request.code != oid::kGenVendorDriverVersion) {
        r.status = kStatusInvalidOid;
        return r;
    }
    const std::uint32_t size = findRequest(request.code)->bytesOut;
    // bytesOut from the request table is the size needed; a shorter buffer gets
    // kStatusInvalidLength with that size in bytesNeeded.
    if (request.buffer.size() < size) {
        r.status = kStatusInvalidLength;
        r.bytesNeeded = size;
        return r;
    }
    storeLe32(request.buffer, 0, 0x00060015);
    r.bytesDone = size;
    r.buffer = std::move(request.buffer);
    return r;
}

HostReply FakeDriver::answerPrivate(HostRequest& request) {
    std::vector<std::uint8_t>& b = request.buffer;
    std::vector<std::uint8_t>& area = request.dataArea;
    if (auto forced = forcedResults.find(request.code); forced != forcedResults.end()) {
        return result(forced->second, b, area);
    }
    if (const RequestEntry* entry = findRequest(request.code);
        entry != nullptr && entry->isFixedRecord() && entry->store == RecordStore::kWorking) {
        return fixedRecord(*entry, b, area);
    }
    // Codes that report one 32-bit value: a buffer under 4 bytes fails, otherwise the value goes
    // little-endian into its first 4 bytes.
    auto putU32 = [&](std::uint32_t v) {
        if (b.size() < kU32Bytes) {
            return result(private_result::kFailed, b, area);
        }
        storeLe32(b, 0, v);
        return result(kU32Bytes, b, area);
    };

    switch (request.code) {
        case oid::kRadioOn:
            macEnabled = true;
            return result(0, b, area);
        case oid::kRadioOff:
            macEnabled = false;
            return result(0, b, area);
        case oid::kMacEnabled:
            return putU32(macEnabled ? 1 : 0);
        case oid::kDriverVersion: {
            if (b.empty()) {
                return result(0, b, area);
            }
            // One byte is kept for the terminator and not counted: "6.21" into an 8-byte buffer
            // gives n = 4; into a 3-byte buffer, n = 2.
            const std::size_t n = std::min(driverVersion.size(), b.size() - 1);
            std::memcpy(b.data(), driverVersion.data(), n);
            b[n] = 0;
            return result(static_cast<std::int32_t>(n), b, area);
        }
        case oid::kAdapterAnswers:
            return putU32(adapterAnswers ? 1 : 0);
        case oid::kStayAwake:
            // A short buffer leaves stayAwakeValue unchanged yet still succeeds.
            if (b.size() >= kU32Bytes) {
                stayAwakeValue = loadLe32(b, 0);
            }
            return result(0, b, area);
        case oid::kHostSleepAllowed:
            return putU32(0);
        case oid::kRecordRead:
        case oid::kRecordWrite:
        case oid::kRecordWriteIgnoreMac: {
            if (b.size() < request_layout::kRecordBufferBytes) {
                return result(private_result::kFailed, b, area);
            }
            const std::uint32_t address = loadLe32(b, request_layout::kRecordAddress);
            const std::uint32_t length = loadLe32(b, request_layout::kRecordLength);
            const std::uint16_t record = loadLe16(b, request_layout::kRecordNumber);
            // The span is checked before the record is looked up, so a bad area fails with nothing
            // moved.
            const auto at = areaOffset(request, address, length);
            if (!at) {
                return result(private_result::kFailed, b, area);
            }
            if (request.code == oid::kRecordRead) {
                auto it = records.find(record);
                if (it == records.end()) {
                    return result(private_result::kFailed, b, area);
                }
                // Zeroing first means a record shorter than the requested length comes back padded
                // with zeros; a longer one is cut to length.
                std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(*at), length, 0);
                std::copy_n(it->second.begin(), std::min<std::size_t>(length, it->second.size()),
                            area.begin() + static_cast<std::ptrdiff_t>(*at));
            } else {
                // The configuration record cannot be written this way; any other record is created
                // or replaced by exactly the span's bytes.
                if (record == rid::kConfiguration) {
                    return result(private_result::kFailed, b, area);
                }
                records[record].assign(area.begin() + static_cast<std::ptrdiff_t>(*at),
                                       area.begin() + static_cast<std::ptrdiff_t>(*at + length));
            }
            return result(static_cast<std::int32_t>(length), b, area);
        }
        case oid::kRegisterRead:
        case oid::kRegisterWrite:
        case oid::kMemoryRead:
        case oid::kMemoryWrite: {
            if (b.size() < request_layout::kRangeBufferBytes) {
                return result(private_result::kFailed, b, area);
            }
            const std::uint32_t start = loadLe32(b, request_layout::kRangeStart);
            const std::uint32_t address = loadLe32(b, request_layout::kRangeAddress);
            // Only the low 16 bits count, so a count of 0x10020 moves 0x20 bytes.
            const std::uint32_t count = loadLe32(b, request_layout::kRangeCount) & 0xFFFF;
            const bool memory =
                request.code == oid::kMemoryRead || request.code == oid::kMemoryWrite;
            std::uint8_t* space = memory ? auxMemory.data() : registers.data();
            const std::uint64_t limit = memory ? auxMemory.size() : registers.size();
            const auto at = areaOffset(request, address, count);
            // With the 0x40 registers, start 0x3C with count 4 passes and count 5 fails.
            if (!at || std::uint64_t{start} + count > limit) {
                return result(private_result::kFailed, b, area);
            }
            if (request.code == oid::kRegisterRead || request.code == oid::kMemoryRead) {
                std::memcpy(area.data() + *at, space + start, count);
            } else {
                std::memcpy(space + start, area.data() + *at, count);
            }
            return result(static_cast<std::int32_t>(count), b, area);
        }
        case oid::kStateDump:
            // An empty buffer asks for the size: the answer is stateDumpBytes with nothing
            // written.
            if (b.empty()) {
                return result(static_cast<std::int32_t>(stateDumpBytes), b, area);
            }
            if (b.size() < stateDumpBytes) {
                return result(private_result::kFailed, b, area);
            }
            for (std::size_t i = 0; i < stateDumpBytes; ++i) {
                // Byte i holds the low byte of i * 7, so byte 40 holds 24.
                b[i] = static_cast<std::uint8_t>(i * 7);
            }
            return result(static_cast<std::int32_t>(stateDumpBytes), b, area);
        case oid::kFlashBegin:
            // A second begin while one is running is refused; a fresh begin wipes earlier blocks,
            // start and poll position.
            if (flashBegun) {
                return result(private_result::kUpdateRunning, b, area);
            }
            flashBegun = true;
            flashStarted = false;
            flashBlocks.clear();
            flashPoll_ = 0;
            return result(0, b, area);
        case oid::kFlashBlock:
            if (!flashBegun) {
                return result(private_result::kNoUpdateBegun, b, area);
            }
            if (b.size() < request_layout::kFlashBlockBytes) {
                return result(private_result::kFailed, b, area);
            }
            // Blocks past kFlashBlocks still succeed but are dropped, and only the first
            // kFlashBlockBytes of each block are kept.
            if (flashBlocks.size() < request_layout::kFlashBlocks) {
                flashBlocks.emplace_back(b.begin(), b.begin() + request_layout::kFlashBlockBytes);
            }
            return result(0, b, area);
        case oid::kFlashStart:
            if (!flashBegun) {
                return result(private_result::kNoUpdateBegun, b, area);
            }
            flashStarted = true;
            return result(0, b, area);
        case oid::kFlashStatus: {
            if (b.size() < request_layout::kFlashStatusBytes) {
                return result(private_result::kFailed, b, area);
            }
            // Before the start request, or with no script, a poll reports the begun stage (or 0)
            // with 15000 ms left and uses up no script entry.
            FlashStatus s{flashBegun ? flashstage::kBegun : 0u, 0, 15000};
            if (flashStarted && !flashScript.empty()) {
                // The index is clamped, so the last entry repeats; failed or complete clears
                // flashBegun, so a new begin is accepted.
                s = flashScript[std::min(flashPoll_, flashScript.size() - 1)];
                ++flashPoll_;
                if (s.stage == flashstage::kFailed || s.stage == flashstage::kComplete) {
                    flashBegun = false;
                }
            }
            storeLe32(b, request_layout::kFlashStage, s.stage);
            storeLe32(b, request_layout::kFlashPercent, s.percent);
            storeLe32(b, request_layout::kFlashMillisecondsLeft, s.millisecondsLeft);
            return result(request_layout::kFlashStatusBytes, b, area);
        }
        default:
            break;
    }
    // Codes not handled above answer kStatusInvalidOid at host level, not as a driver result.
    HostReply r;
    r.status = kStatusInvalidOid;
    return r;
}

// A fixed-record request: the record the table names, in the size it names,
// between the information buffer and the records. A buffer shorter than that
// size fails; so does a read of a record the driver does not have.
HostReply FakeDriver::fixedRecord(const RequestEntry& entry, std::vector<std::uint8_t>& b,
                                  std::vector<std::uint8_t>& area) {
    const std::size_t size = entry.recordBytes();
    if (b.size() < size) {
        return result(private_result::kFailed, b, area);
    }
    if (entry.direction == RequestDirection::kWrite) {
        // A write replaces the record with the buffer's first size bytes.
        records[entry.record].assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
    } else {
        const auto it = records.find(entry.record);
        if (it == records.end()) {
            return result(private_result::kFailed, b, area);
        }
        // A stored record shorter than size leaves the rest of the buffer as the caller sent it.
        std::copy_n(it->second.begin(), std::min(size, it->second.size()), b.begin());
    }
    return result(static_cast<std::int32_t>(size), b, area);
}

}  // namespace corvex::driverlink::testing
