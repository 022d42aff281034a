/*
 * Stands in for the adapter in tests. Every operation first goes through enter, which logs the
 * call and decides from the failures table whether it fails. It then answers from public fields
 * that a test scripts beforehand: records by id, register bytes, auxiliary memory regions, the key
 * table, a core dump and flash events. Writes land in the same records and are also added to the
 * writes log. The fire methods push card events through notify to whatever callback has been
 * registered.
 */
#include "adapter/card/testing/scripted_card.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corvex::testing {

namespace {

radiocard::CardOptions optionsFor(Clock& clock) {
    radiocard::CardOptions options;
    // A path that no host listens on: the card's own event subscription
    // fails at once and quietly.
    options.socketPath = "/nonexistent/corvex-scripted-card/ornisn4d.sock";
    options.clock = &clock;
    return options;
}

// The nonzero result of every failing operation. Together with the last error that enter or failed
// sets, it makes cardCallOk report the failure.
constexpr int kFailed = -1;

}  // namespace

ScriptedCard::ScriptedCard(Clock& clock) : MyCCard7300(optionsFor(clock)) {}

// Counts exact matches only, so record calls must be given with their id and size, as
// recordReadCall builds them.
std::size_t ScriptedCard::countOf(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
}

// Logs the call, then looks up the operation key and then the detail key in failures_. The first
// key found decides, and the return value is true when the call is to fail.
bool ScriptedCard::enter(const std::string& call, const std::string& operation,
                         const std::string& detail) {
    calls_.push_back(call);
    if (shared_ != nullptr) {
        shared_->push_back("card " + call);
    }
    // An operation key such as "ReadRID" fails every record read, while a detail key such as
    // recordReadCall(rid) fails only that record.
    for (const std::string& key : {operation, detail}) {
        if (key.empty()) {
            continue;
        }
        const auto it = failures_.find(key);
        if (it == failures_.end()) {
            continue;
        }
        // A positive count fails that many calls and then removes the entry: with 2, two calls
        // fail and the third succeeds. A count of 0 or less fails every call.
        if (it->second > 0 && --it->second == 0) {
            failures_.erase(it);
        }
        setLastError(failureLastError);
        return true;
    }
    // A passing call clears any last error left by an earlier failure.
    setLastError(0);
    return false;
}

int ScriptedCard::succeed() {
    setLastError(0);
    return 0;
}

int ScriptedCard::failed() {
    setLastError(failureLastError);
    return kFailed;
}

// A stats record with no scripted data falls back to the cumulative record.
std::uint16_t ScriptedCard::statsRecord(std::uint16_t rid) const {
    return records.count(rid) != 0 ? rid : rid::kStats32Cumulative;
}

void ScriptedCard::readInto(std::uint16_t rid, void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The whole buffer is zeroed first. A shorter record leaves its tail zero, a longer one is cut
    // to the buffer, and a missing record reads as all zeros.
    std::memset(out, 0, count);
    const auto it = records.find(rid);
    if (it != records.end()) {
        std::memcpy(out, it->second.data(), std::min(count, it->second.size()));
    }
}

// ---- Events -----------------------------------------------------------------------

void ScriptedCard::fireInserted(std::uint32_t adapter) {
    // The flag changes before the event goes out, so a callback that asks IsInserted already sees
    // the new state.
    inserted = true;
    notify(EVENT_CARD_INSERTED, &adapter);
}

void ScriptedCard::fireRemoved(std::uint32_t adapter) {
    inserted = false;
    notify(EVENT_CARD_REMOVED, &adapter);
}

void ScriptedCard::fireFlash(std::uint32_t stage, std::uint32_t percent) {
    FlashProgress progress{stage, percent};
    notify(EVENT_CARD_FLASH, &progress);
}

// ---- Operations -------------------------------------------------------------------

int ScriptedCard::Open() {
    // Either an injected failure or opens being false keeps the card closed.
    if (enter("Open", "Open") || !opens) {
        opened_ = false;
        return failed();
    }
    opened_ = true;
    return succeed();
}

void ScriptedCard::Close() {
    // Close still closes when a failure is injected; the failure only sets the last error.
    enter("Close", "Close");
    opened_ = false;
}

int ScriptedCard::IsInserted() {
    enter("IsInserted", "IsInserted");
    // The result is 1 only when the card is open and inserted. An injected failure changes the
    // last error but not this result.
    return opened_ && inserted ? 1 : 0;
}

int ScriptedCard::GetBusType(std::string& busType) {
    // On failure the out-parameter is left untouched, and the last error comes from enter.
    if (enter("GetBusType", "GetBusType")) {
        return kFailed;
    }
    busType = bus;
    return 0;
}

int ScriptedCard::GetDriverVersion(std::string& version) {
    if (enter("GetDriverVersion", "GetDriverVersion")) {
        return kFailed;
    }
    version = driverVersion;
    return 0;
}

int ScriptedCard::GetRadioState(int& on) {
    if (enter("GetRadioState", "GetRadioState")) {
        return kFailed;
    }
    on = radio;
    return 0;
}

int ScriptedCard::radioOn() {
    if (enter("radioOn", "radioOn")) {
        return kFailed;
    }
    radio = 1;
    return 0;
}

int ScriptedCard::radioOff() {
    if (enter("radioOff", "radioOff")) {
        return kFailed;
    }
    radio = 0;
    return 0;
}

int ScriptedCard::KeepAwake() {
    return enter("KeepAwake", "KeepAwake") ? kFailed : 0;
}

int ScriptedCard::IsMaxPowerSaveOn(int& on) {
    if (enter("IsMaxPowerSaveOn", "IsMaxPowerSaveOn")) {
        return kFailed;
    }
    on = maxPowerSave;
    return 0;
}

int ScriptedCard::GetConfiguration(_CFG_X200& config, _STAPLIST& aps, _STSSID& ssids, int) {
    if (enter("GetConfiguration", "GetConfiguration")) {
        return kFailed;
    }
    readInto(rid::kConfiguration, config.data(), config.size());
    readInto(rid::kApList, aps.data(), aps.size());
    readInto(rid::kSsidList, ssids.data(), ssids.size());
    return 0;
}

int ScriptedCard::SetConfiguration(const _CFG_X200& config, const _STAPLIST& aps,
                                   const _STSSID& ssids, int) {
    if (enter("SetConfiguration", "SetConfiguration")) {
        return kFailed;
    }
    setConfig(config);
    setRecord(rid::kApList, aps);
    setSsids(ssids);
    return 0;
}

int ScriptedCard::GetStatus(_STSTATUS& status) {
    if (enter("GetStatus", "GetStatus")) {
        return kFailed;
    }
    // Exactly StatusRecord::kSize bytes are filled.
    readInto(rid::kStatus, status.data(), StatusRecord::kSize);
    return 0;
}

int ScriptedCard::GetCaps(_STCAPS& caps) {
    if (enter("GetCaps", "GetCaps")) {
        return kFailed;
    }
    readInto(rid::kCapabilities, caps.data(), caps.size());
    return 0;
}

int ScriptedCard::GetStats(_STSTATISTICS32& stats) {
    if (enter("GetStats", "GetStats")) {
        return kFailed;
    }
    // The delta record is read, or the cumulative one when no delta is scripted.
    readInto(statsRecord(rid::kStats32Delta), stats.data(), stats.size());
    return 0;
}

int ScriptedCard::ResetStats(_STSTATISTICS32& stats) {
    if (enter("ResetStats", "ResetStats")) {
        return kFailed;
    }
    // The clearing delta record is preferred, then the delta record, then the cumulative one. No
    // record is cleared or changed.
    readInto(statsRecord(records.count(rid::kStats32DeltaClear) != 0 ? rid::kStats32DeltaClear
                                                                     : rid::kStats32Delta),
             stats.data(), stats.size());
    return 0;
}

// The call name with its size, for example rid 0x1F and count 4 give "ReadRID 001F 4".
std::string recordReadCall(std::uint16_t rid, std::size_t count) {
    return fmt::format("{} {}", recordReadCall(rid), count);
}

std::string recordReadCall(std::uint16_t rid) {
    return fmt::format("ReadRID {:04X}", rid);
}

int ScriptedCard::ReadRID(std::uint16_t rid, void* buffer, int count) {
    const std::string call = fmt::format("{} {}", recordReadCall(rid), count);
    // The size-free detail key lets a test fail one record whatever size is asked for.
    if (enter(call, "ReadRID", recordReadCall(rid)) || buffer == nullptr || count <= 0) {
        return failed();
    }
    const auto bytes = static_cast<std::size_t>(count);
    // Key records walk keyTable with a cursor. The first-key id resets the cursor to 0, each read
    // returns the next entry, and a read past the end fails.
    if (rid == rid::kFirstWepKey || rid == rid::kNextWepKey) {
        if (rid == rid::kFirstWepKey) {
            nextKey_ = 0;
        }
        if (nextKey_ >= keyTable.size()) {
            return failed();
        }
        std::memset(buffer, 0, bytes);
        const WepKeyRecord& entry = keyTable[nextKey_++];
        std::memcpy(buffer, entry.data(), std::min(bytes, entry.size()));
        return 0;
    }
    readInto(rid, buffer, bytes);
    return 0;
}

int ScriptedCard::WriteRID(std::uint16_t rid, const void* buffer, int count) {
    const std::string call = fmt::format("WriteRID {:04X} {}", rid, count);
    if (enter(call, "WriteRID", fmt::format("WriteRID {:04X}", rid)) || buffer == nullptr ||
        count <= 0) {
        return failed();
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // The record is replaced by exactly count bytes, so later reads see it. The writes log keeps a
    // copy flagged false here and true in WriteRIDIgnoreMac.
    records[rid].assign(in, in + count);
    writes.push_back({rid, false, records[rid]});
    return 0;
}

int ScriptedCard::WriteRIDIgnoreMac(std::uint16_t rid, const void* buffer, int count) {
    const std::string call = fmt::format("WriteRIDIgnoreMac {:04X} {}", rid, count);
    if (enter(call, "WriteRIDIgnoreMac", fmt::format("WriteRIDIgnoreMac {:04X}", rid)) ||
        buffer == nullptr || count <= 0) {
        return failed();
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    records[rid].assign(in, in + count);
    writes.push_back({rid, true, records[rid]});
    return 0;
}

int ScriptedCard::GetCoreDump(void* buffer, int size) {
    // Fails when a failure is injected or no dump is scripted.
    if (enter(buffer == nullptr ? "GetCoreDump" : fmt::format("GetCoreDump {}", size),
              "GetCoreDump") ||
        !coreDump) {
        return failed();
    }
    const int whole = static_cast<int>(coreDump->size());
    // A null buffer asks for the size only: the dump's length is both returned and set as the last
    // error.
    if (buffer == nullptr) {
        setLastError(whole);
        return whole;
    }
    // A buffer smaller than the dump fails: a 4096-byte dump with size 1000 gives kFailed.
    if (size < whole) {
        return failed();
    }
    std::memcpy(buffer, coreDump->data(), coreDump->size());
    setLastError(whole);
    return whole;
}

int ScriptedCard::ReadRegBytes(std::uint16_t reg, void* buffer, int count) {
    if (enter(fmt::format("ReadRegBytes {:02X} {}", reg, count), "ReadRegBytes") ||
        buffer == nullptr || count <= 0) {
        return failed();
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = reg + static_cast<std::size_t>(i);
        // Bytes past the end of registers read as 0.
        out[i] = at < registers.size() ? registers[at] : std::uint8_t{0};
    }
    return 0;
}

int ScriptedCard::WriteRegBytes(std::uint16_t reg, const void* buffer, int count) {
    if (enter(fmt::format("WriteRegBytes {:02X} {}", reg, count), "WriteRegBytes") ||
        buffer == nullptr || count <= 0) {
        return failed();
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = reg + static_cast<std::size_t>(i);
        // Bytes past the end of registers are dropped.
        if (at < registers.size()) {
            registers[at] = in[i];
        }
    }
    return 0;
}

int ScriptedCard::ReadAuxRegBytes(std::uint32_t address, void* buffer, int count) {
    if (enter(fmt::format("ReadAuxRegBytes {:X} {}", address, count), "ReadAuxRegBytes") ||
        buffer == nullptr || count <= 0) {
        return failed();
    }
    const auto bytes = static_cast<std::size_t>(count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto it = auxRegion(address);
    if (it == auxMemory.end()) {
        // Memory nobody set reads as it is: the caller's buffer is left alone,
        // so a caller that does not clear it first shows what it held.
        return 0;
    }
    std::memset(out, 0, bytes);
    // For a 16-byte region at 0x100, reading 16 bytes at 0x108 copies 8 bytes, and the other 8
    // stay zero.
    const std::size_t from = address - it->first;
    std::memcpy(out, it->second.data() + from, std::min(bytes, it->second.size() - from));
    return 0;
}

int ScriptedCard::WriteAuxRegBytes(std::uint32_t address, const void* buffer, int count) {
    if (enter(fmt::format("WriteAuxRegBytes {:X} {}", address, count), "WriteAuxRegBytes") ||
        buffer == nullptr || count <= 0) {
        return failed();
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    auto it = auxRegion(address);
    if (it == auxMemory.end()) {
        // An address outside every region starts a new region there.
        auxMemory[address].assign(in, in + count);
        return 0;
    }
    std::vector<std::uint8_t>& region = it->second;
    const std::size_t from = address - it->first;
    // A write inside a region grows it as far as needed: 8 bytes at 0x10C into a 16-byte region at
    // 0x100 make it 20 bytes.
    region.resize(std::max(region.size(), from + static_cast<std::size_t>(count)));
    std::memcpy(region.data() + from, in, static_cast<std::size_t>(count));
    return 0;
}

std::map<std::uint32_t, std::vector<std::uint8_t>>::iterator ScriptedCard::auxRegion(
    std::uint32_t address) {
    // The region starting nearest below the address that holds it: regions
    // may lie inside larger ones.
    for (auto it = auxMemory.upper_bound(address); it != auxMemory.begin();) {
        --it;
        // A nearer region that ends before the address is skipped: with regions 0x100 of 4 bytes
        // and 0x0 of 1024 bytes, address 0x108 resolves to the region at 0x0.
        if (address - it->first < it->second.size()) {
            return it;
        }
    }
    return auxMemory.end();
}

int ScriptedCard::FlashImage(const std::string& path) {
    if (enter("FlashImage " + path, "FlashImage")) {
        return failed();
    }
    // Each scripted progress event reaches the callback before the call returns, in the order
    // given.
    for (FlashProgress progress : flashEvents) {
        notify(EVENT_CARD_FLASH, &progress);
    }
    // The scripted result is returned as it is; the last error stays at the 0 that enter set.
    return flashResult;
}

}  // namespace corvex::testing
