/*
 * Simulates a host's buses for devices: a 64 KB I/O port space, a memory space, PCI configuration
 * space and interrupt lines. Devices claim ranges, slots or interrupt sources and get back a Claim
 * id drawn from one counter shared by all kinds. Accesses are routed by searching the claims, and
 * unclaimed reads return all ones. Word accesses that do not fit inside one claim are split into
 * two byte accesses. An interrupt line is high while any of its sources is high, and a rise
 * reaches its handler through the clock instead of a direct call.
 */
#include "sim/adapter/machine.h"

#include <algorithm>
#include <cstring>

namespace corvex::sim {

// --- Default block transfers and 16-bit memory accesses ------------------------

void IoRegion::ioReadString16(std::uint32_t offset, std::uint16_t* words, std::size_t count) {
    // The default repeats a word access at the same offset, the way a data port is drained;
    // regions may override it.
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = ioRead16(offset);
    }
}

void IoRegion::ioWriteString16(std::uint32_t offset, const std::uint16_t* words,
                               std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        ioWrite16(offset, words[i]);
    }
}

std::uint16_t MemRegion::memRead16(std::uint32_t offset) {
    // Little-endian from two byte reads: bytes 0x34 then 0x12 give 0x1234.
    const std::uint16_t low = memRead8(offset);
    const std::uint16_t high = memRead8(offset + 1);
    return static_cast<std::uint16_t>(low | (high << 8));
}

void MemRegion::memWrite16(std::uint32_t offset, std::uint16_t value) {
    memWrite8(offset, static_cast<std::uint8_t>(value & 0xFF));
    memWrite8(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

// --- Claims ----------------------------------------------------------------------

namespace {

template <typename Map, typename Base, typename Length>
bool overlaps(const Map& claims, Base base, Length length) {
    return std::any_of(claims.begin(), claims.end(), [&](const auto& entry) {
        const auto& c = entry.second;
        // Half-open ranges intersect when each starts before the other ends, so [0x300, 0x310) and
        // [0x30F, 0x311) overlap.
        return base < c.base + c.length && c.base < base + length;
    });
}

}  // namespace

Machine::Claim Machine::claimIo(std::uint32_t base, std::uint32_t length, IoRegion& region) {
    // Summing in 64 bits keeps base + length from wrapping; a claim may end exactly at 0x10000.
    const std::uint64_t end = std::uint64_t{base} + length;
    if (length == 0 || end > 0x10000 || overlaps(io_, base, length)) {
        return kNoClaim;
    }
    const Claim id = nextClaim_++;
    io_.emplace(id, IoClaim{base, length, &region});
    return id;
}

// The test base > max − length refuses any window whose end would wrap past the top of the address
// space.
Machine::Claim Machine::claimMemory(std::uint64_t base, std::uint64_t length, MemRegion& region) {
    // Windows are at most 4 GB so that offsets fit the device interface.
    if (length == 0 || length > 0xFFFFFFFFull || base > ~std::uint64_t{0} - length ||
        overlaps(memory_, base, length)) {
        return kNoClaim;
    }
    const Claim id = nextClaim_++;
    memory_.emplace(id, MemClaim{base, length, &region});
    return id;
}

Machine::Claim Machine::claimPciSlot(std::uint32_t bus, std::uint32_t slot, PciFunction& function) {
    // Only one function may claim each bus and slot.
    if (findPci(bus, slot) != nullptr) {
        return kNoClaim;
    }
    const Claim id = nextClaim_++;
    pci_.emplace(id, PciClaim{bus, slot, &function});
    return id;
}

Machine::Claim Machine::claimIrq(std::uint32_t vector) {
    // There is no check here: several sources may share a vector, and the line is the OR of them.
    const Claim id = nextClaim_++;
    irqSources_.emplace(id, IrqSource{vector, false});
    return id;
}

bool Machine::irqClaimed(std::uint32_t vector) const {
    return std::any_of(irqSources_.begin(), irqSources_.end(),
                       [vector](const auto& entry) { return entry.second.vector == vector; });
}

void Machine::setIrq(Claim source, bool high) {
    auto it = irqSources_.find(source);
    // Unknown claims and unchanged levels are ignored.
    if (it == irqSources_.end() || it->second.high == high) {
        return;
    }
    // The line level is taken before the change so that lineChanged can detect a rise.
    const bool wasHigh = level(it->second.vector);
    it->second.high = high;
    lineChanged(it->second.vector, wasHigh);
}

void Machine::release(Claim claim) {
    // Claim ids are unique across all kinds, so a non-interrupt id is erased from the other maps;
    // erasing an absent key does nothing.
    if (auto it = irqSources_.find(claim); it != irqSources_.end()) {
        const std::uint32_t vector = it->second.vector;
        const bool wasHigh = level(vector);
        irqSources_.erase(it);
        // Removing a high source may lower the line, but lineChanged only acts on rises.
        lineChanged(vector, wasHigh);
        return;
    }
    io_.erase(claim);
    memory_.erase(claim);
    pci_.erase(claim);
}

Machine::IoClaim* Machine::findIo(std::uint32_t port, std::uint32_t* offset) {
    for (auto& [id, c] : io_) {
        // Claims never overlap, so the first match is the only one. Comparing port − base avoids
        // computing base + length.
        if (port >= c.base && port - c.base < c.length) {
            *offset = port - c.base;
            return &c;
        }
    }
    return nullptr;
}

Machine::MemClaim* Machine::findMemory(std::uint64_t address, std::uint32_t* offset) {
    for (auto& [id, c] : memory_) {
        if (address >= c.base && address - c.base < c.length) {
            *offset = static_cast<std::uint32_t>(address - c.base);
            return &c;
        }
    }
    return nullptr;
}

PciFunction* Machine::findPci(std::uint32_t bus, std::uint32_t slot) {
    for (auto& [id, c] : pci_) {
        if (c.bus == bus && c.slot == slot) {
            return c.function;
        }
    }
    return nullptr;
}

// --- I/O space ---------------------------------------------------------------------

std::uint8_t Machine::read8(std::uint32_t port) {
    std::uint32_t offset = 0;
    if (IoClaim* c = findIo(port, &offset)) {
        return c->region->ioRead8(offset);
    }
    return 0xFF;
}

std::uint16_t Machine::read16(std::uint32_t port) {
    std::uint32_t offset = 0;
    IoClaim* c = findIo(port, &offset);
    // offset + 1 < length means both bytes fall inside this claim.
    if (c != nullptr && offset + 1 < c->length) {
        return c->region->ioRead16(offset);
    }
    // A word access that straddles decoders is two byte cycles.
    const std::uint16_t low = read8(port);
    const std::uint16_t high = read8(port + 1);
    return static_cast<std::uint16_t>(low | (high << 8));
}

void Machine::write8(std::uint32_t port, std::uint8_t value) {
    std::uint32_t offset = 0;
    if (IoClaim* c = findIo(port, &offset)) {
        c->region->ioWrite8(offset, value);
    }
}

void Machine::write16(std::uint32_t port, std::uint16_t value) {
    std::uint32_t offset = 0;
    IoClaim* c = findIo(port, &offset);
    if (c != nullptr && offset + 1 < c->length) {
        c->region->ioWrite16(offset, value);
        return;
    }
    write8(port, static_cast<std::uint8_t>(value & 0xFF));
    write8(port + 1, static_cast<std::uint8_t>(value >> 8));
}

void Machine::readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) {
    std::uint32_t offset = 0;
    IoClaim* c = findIo(port, &offset);
    if (c != nullptr && offset + 1 < c->length) {
        c->region->ioReadString16(offset, words, count);
        return;
    }
    // Each word falls back to read16 at the same port, which may split it into bytes.
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = read16(port);
    }
}

void Machine::writeString16(std::uint32_t port, const std::uint16_t* words, std::size_t count) {
    std::uint32_t offset = 0;
    IoClaim* c = findIo(port, &offset);
    if (c != nullptr && offset + 1 < c->length) {
        c->region->ioWriteString16(offset, words, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        write16(port, words[i]);
    }
}

// --- Memory space ----------------------------------------------------------------

std::uint8_t Machine::read8(std::uint64_t address) {
    std::uint32_t offset = 0;
    if (MemClaim* c = findMemory(address, &offset)) {
        return c->region->memRead8(offset);
    }
    return 0xFF;
}

std::uint16_t Machine::read16(std::uint64_t address) {
    std::uint32_t offset = 0;
    MemClaim* c = findMemory(address, &offset);
    // Widened so that offset + 1 cannot wrap at the top of a 4 GB window.
    if (c != nullptr && std::uint64_t{offset} + 1 < c->length) {
        return c->region->memRead16(offset);
    }
    const std::uint16_t low = read8(address);
    const std::uint16_t high = read8(address + 1);
    return static_cast<std::uint16_t>(low | (high << 8));
}

void Machine::write8(std::uint64_t address, std::uint8_t value) {
    std::uint32_t offset = 0;
    if (MemClaim* c = findMemory(address, &offset)) {
        c->region->memWrite8(offset, value);
    }
}

void Machine::write16(std::uint64_t address, std::uint16_t value) {
    std::uint32_t offset = 0;
    MemClaim* c = findMemory(address, &offset);
    if (c != nullptr && std::uint64_t{offset} + 1 < c->length) {
        c->region->memWrite16(offset, value);
        return;
    }
    write8(address, static_cast<std::uint8_t>(value & 0xFF));
    write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

// --- PCI configuration space -------------------------------------------------------

std::size_t Machine::readConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                void* data, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(data);
    PciFunction* f = findPci(bus, slot);
    if (f == nullptr) {
        // An empty slot reads as all ones and reports no bytes moved.
        std::memset(out, 0xFF, length);
        return 0;
    }
    std::size_t moved = 0;
    // Bytes past kPciConfigBytes are filled with 0xFF: offset kPciConfigBytes − 2 with length 4
    // moves 2 bytes and fills 2.
    for (; moved < length && offset + moved < kPciConfigBytes; ++moved) {
        out[moved] = f->configRead8(static_cast<std::uint32_t>(offset + moved));
    }
    std::memset(out + moved, 0xFF, length - moved);
    return moved;
}

std::size_t Machine::writeConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                 const void* data, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    PciFunction* f = findPci(bus, slot);
    if (f == nullptr) {
        return 0;
    }
    std::size_t moved = 0;
    // Bytes past the end of configuration space are dropped; the return value tells how many
    // landed.
    for (; moved < length && offset + moved < kPciConfigBytes; ++moved) {
        f->configWrite8(static_cast<std::uint32_t>(offset + moved), in[moved]);
    }
    return moved;
}

// --- Interrupt lines -----------------------------------------------------------------

bool Machine::level(std::uint32_t vector) const {
    return std::any_of(irqSources_.begin(), irqSources_.end(), [vector](const auto& entry) {
        return entry.second.vector == vector && entry.second.high;
    });
}

bool Machine::connect(std::uint32_t vector, Handler onRise) {
    // operator[] creates the line entry on first use, and each vector takes only one handler.
    Line& line = lines_[vector];
    if (line.handler) {
        return false;
    }
    line.handler = std::move(onRise);
    // A line already high when the handler connects is seen at once.
    if (level(vector)) {
        lineChanged(vector, false);
    }
    return true;
}

void Machine::disconnect(std::uint32_t vector) {
    if (auto it = lines_.find(vector); it != lines_.end()) {
        it->second.handler = nullptr;
    }
}

void Machine::lineChanged(std::uint32_t vector, bool wasHigh) {
    // Acts only on a change from low to high.
    if (wasHigh || !level(vector)) {
        return;
    }
    auto it = lines_.find(vector);
    // Nothing is scheduled without a handler or while a delivery is pending, so several rises
    // before it fires give one call.
    if (it == lines_.end() || !it->second.handler || it->second.delivery != Clock::kNoTimer) {
        return;
    }
    // Delivery goes through the clock with delay 0 rather than a direct call.
    it->second.delivery = clock_.schedule(0, [this, vector] { deliver(vector); });
}

void Machine::deliver(std::uint32_t vector) {
    auto it = lines_.find(vector);
    if (it == lines_.end()) {
        return;
    }
    // The pending mark is cleared first, so a rise during the handler can schedule the next
    // delivery.
    it->second.delivery = Clock::kNoTimer;
    // The level is checked again because the line may have dropped before the timer fired.
    if (it->second.handler && level(vector)) {
        // Copy: the handler may disconnect itself.
        Handler handler = it->second.handler;
        handler();
    }
}

Machine::~Machine() {
    for (auto& [vector, line] : lines_) {
        // Pending deliveries capture this, so they are cancelled before the machine goes away.
        if (line.delivery != Clock::kNoTimer) {
            clock_.cancel(line.delivery);
        }
    }
}

}  // namespace corvex::sim
