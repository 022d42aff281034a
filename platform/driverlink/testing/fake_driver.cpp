#include "platform/driverlink/testing/fake_driver.h"

#include <algorithm>
#include <cstring>

namespace corvex::driverlink::testing {

namespace {

constexpr std::uint32_t kInvalidLength = 0xC0010014;
constexpr std::uint32_t kInvalidOid = 0xC0010017;

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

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
    if (address < r.dataAddress) {
        return std::nullopt;
    }
    const std::uint64_t offset = address - r.dataAddress;
    if (offset + length > r.dataArea.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
}

}  // namespace

FakeDriver::FakeDriver() {
    adapters.push_back(AdapterEntry{0, BusKind::PcCard, true, true, "WL22501"});
    records[0xFF10] = std::vector<std::uint8_t>(156, 0x10);
    records[0xFF11] = std::vector<std::uint8_t>(104, 0x11);
    records[0xFF12] = std::vector<std::uint8_t>(26, 0x12);
    records[0xFF69] = std::vector<std::uint8_t>(384, 0x69);
    records[0xFF6A] = std::vector<std::uint8_t>(384, 0x6A);
    for (auto& [rid, image] : records) {
        image[0] = static_cast<std::uint8_t>(image.size() & 0xFF);
        image[1] = static_cast<std::uint8_t>(image.size() >> 8);
    }
}

ServerHooks FakeDriver::hooks() {
    ServerHooks h;
    h.adapters = [this] { return adapters; };
    h.execute = [this](HostRequest r, HostReplyFn done) { execute(std::move(r), std::move(done)); };
    h.world = [this](const WorldRequest& w) {
        worldRequests.push_back(w);
        if (w.op == WorldOp::AccessPoint && w.name != "Lobby") {
            return WorldReply{WorldStatus::UnknownTarget, "no access point named " + w.name};
        }
        return WorldReply{WorldStatus::Done, "done"};
    };
    return h;
}

std::size_t FakeDriver::countOf(std::uint32_t code) const {
    return static_cast<std::size_t>(std::count_if(
        seen.begin(), seen.end(), [code](const HostRequest& r) { return r.code == code; }));
}

bool FakeDriver::completePending() {
    if (!pending_) {
        return false;
    }
    auto [request, done] = std::move(*pending_);
    pending_.reset();
    done(answer(request));
    return true;
}

void FakeDriver::execute(HostRequest request, HostReplyFn done) {
    seen.push_back(request);
    if (holdNextRequest) {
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
        r.status = request.code == oid::kGenCurrentPacketFilter ? kStatusSuccess : kInvalidOid;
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
        r.status = kInvalidOid;
        return r;
    }
    if (request.buffer.size() < 4) {
        r.status = kInvalidLength;
        r.bytesNeeded = 4;
        return r;
    }
    put32(request.buffer, 0, 0x00060015);
    r.bytesDone = 4;
    r.buffer = std::move(request.buffer);
    return r;
}

HostReply FakeDriver::answerPrivate(HostRequest& request) {
    std::vector<std::uint8_t>& b = request.buffer;
    std::vector<std::uint8_t>& area = request.dataArea;
    if (auto forced = forcedResults.find(request.code); forced != forcedResults.end()) {
        return result(forced->second, b, area);
    }
    // Reads of a fixed-size record into the information buffer.
    auto readInto = [&](std::uint16_t rid, std::size_t size) {
        auto it = records.find(rid);
        if (it == records.end() || b.size() < size) {
            return result(-1, b, area);
        }
        std::copy_n(it->second.begin(), std::min(size, it->second.size()), b.begin());
        return result(static_cast<std::int32_t>(size), b, area);
    };
    auto writeFrom = [&](std::uint16_t rid, std::size_t size) {
        if (b.size() < size) {
            return result(-1, b, area);
        }
        records[rid].assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
        return result(static_cast<std::int32_t>(size), b, area);
    };
    auto putU32 = [&](std::uint32_t v) {
        if (b.size() < 4) {
            return result(-1, b, area);
        }
        put32(b, 0, v);
        return result(4, b, area);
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
            const std::size_t n = std::min(driverVersion.size(), b.size() - 1);
            std::memcpy(b.data(), driverVersion.data(), n);
            b[n] = 0;
            return result(static_cast<std::int32_t>(n), b, area);
        }
        case oid::kReadConfig:
        case oid::kReadConfig2:
            return readInto(0xFF10, 156);
        case oid::kWriteConfig:
        case oid::kWriteConfig2:
            return writeFrom(0xFF10, 156);
        case oid::kReadApList:
            return readInto(0xFF12, 26);
        case oid::kWriteApList:
            return writeFrom(0xFF12, 26);
        case oid::kReadSsidList:
            return readInto(0xFF11, 104);
        case oid::kWriteSsidList:
            return writeFrom(0xFF11, 104);
        case oid::kStats32Delta:
            return readInto(0xFF69, 384);
        case oid::kStats32DeltaClear:
            return readInto(0xFF6A, 384);
        case oid::kAdapterAnswers:
            return putU32(adapterAnswers ? 1 : 0);
        case oid::kStayAwake:
            if (b.size() >= 4) {
                stayAwakeValue = get32(b, 0);
            }
            return result(0, b, area);
        case oid::kHostSleepAllowed:
            return putU32(0);
        case oid::kRecordRead:
        case oid::kRecordWrite:
        case oid::kRecordWriteIgnoreMac: {
            if (b.size() < request_layout::kRecordBufferBytes) {
                return result(-1, b, area);
            }
            const std::uint32_t address = get32(b, request_layout::kRecordAddress);
            const std::uint32_t length = get32(b, request_layout::kRecordLength);
            const auto rid = static_cast<std::uint16_t>(
                b[request_layout::kRecordNumber] | (b[request_layout::kRecordNumber + 1] << 8));
            const auto at = areaOffset(request, address, length);
            if (!at) {
                return result(-1, b, area);
            }
            if (request.code == oid::kRecordRead) {
                auto it = records.find(rid);
                if (it == records.end()) {
                    return result(-1, b, area);
                }
                std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(*at), length, 0);
                std::copy_n(it->second.begin(), std::min<std::size_t>(length, it->second.size()),
                            area.begin() + static_cast<std::ptrdiff_t>(*at));
            } else {
                if (rid == 0xFF10) {
                    return result(-1, b, area);
                }
                records[rid].assign(area.begin() + static_cast<std::ptrdiff_t>(*at),
                                    area.begin() + static_cast<std::ptrdiff_t>(*at + length));
            }
            return result(static_cast<std::int32_t>(length), b, area);
        }
        case oid::kRegisterRead:
        case oid::kRegisterWrite:
        case oid::kMemoryRead:
        case oid::kMemoryWrite: {
            if (b.size() < request_layout::kRangeBufferBytes) {
                return result(-1, b, area);
            }
            const std::uint32_t start = get32(b, request_layout::kRangeStart);
            const std::uint32_t address = get32(b, request_layout::kRangeAddress);
            const std::uint32_t count = get32(b, request_layout::kRangeCount) & 0xFFFF;
            const bool memory =
                request.code == oid::kMemoryRead || request.code == oid::kMemoryWrite;
            std::uint8_t* space = memory ? auxMemory.data() : registers.data();
            const std::uint64_t limit = memory ? auxMemory.size() : registers.size();
            const auto at = areaOffset(request, address, count);
            if (!at || std::uint64_t{start} + count > limit) {
                return result(-1, b, area);
            }
            if (request.code == oid::kRegisterRead || request.code == oid::kMemoryRead) {
                std::memcpy(area.data() + *at, space + start, count);
            } else {
                std::memcpy(space + start, area.data() + *at, count);
            }
            return result(static_cast<std::int32_t>(count), b, area);
        }
        case oid::kStateDump:
            if (b.empty()) {
                return result(static_cast<std::int32_t>(stateDumpBytes), b, area);
            }
            if (b.size() < stateDumpBytes) {
                return result(-1, b, area);
            }
            for (std::size_t i = 0; i < stateDumpBytes; ++i) {
                b[i] = static_cast<std::uint8_t>(i * 7);
            }
            return result(static_cast<std::int32_t>(stateDumpBytes), b, area);
        case oid::kFlashBegin:
            if (flashBegun) {
                return result(-100, b, area);
            }
            flashBegun = true;
            flashStarted = false;
            flashBlocks.clear();
            flashPoll_ = 0;
            return result(0, b, area);
        case oid::kFlashBlock:
            if (!flashBegun) {
                return result(-200, b, area);
            }
            if (b.size() < request_layout::kFlashBlockBytes) {
                return result(-1, b, area);
            }
            if (flashBlocks.size() < request_layout::kFlashBlocks) {
                flashBlocks.emplace_back(b.begin(), b.begin() + request_layout::kFlashBlockBytes);
            }
            return result(0, b, area);
        case oid::kFlashStart:
            if (!flashBegun) {
                return result(-200, b, area);
            }
            flashStarted = true;
            return result(0, b, area);
        case oid::kFlashStatus: {
            if (b.size() < request_layout::kFlashStatusBytes) {
                return result(-1, b, area);
            }
            FlashStatus s{flashBegun ? 1u : 0u, 0, 15000};
            if (flashStarted && !flashScript.empty()) {
                s = flashScript[std::min(flashPoll_, flashScript.size() - 1)];
                ++flashPoll_;
                if (s.stage == 7 || s.stage == 8) {
                    flashBegun = false;
                }
            }
            put32(b, 0, s.stage);
            put32(b, 4, s.percent);
            put32(b, 8, s.millisecondsLeft);
            return result(12, b, area);
        }
        default:
            break;
    }
    HostReply r;
    r.status = kInvalidOid;
    return r;
}

}  // namespace corvex::driverlink::testing
