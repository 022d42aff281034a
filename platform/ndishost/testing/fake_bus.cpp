/*
 * Simulates a bus for driver tests: devices attach I/O port ranges, memory ranges and PCI slots,
 * and each access goes to the first attached range that holds it, with all-ones returned where no
 * device answers. Interrupt lines are level-sensitive: a line is high while any device drives it.
 * A rise, or a connect onto a line already high, schedules one zero-delay delivery on the clock,
 * and that delivery calls the handler only if the line is still high then. At most one delivery
 * per line is pending; the destructor cancels those still scheduled.
 */
#include "platform/ndishost/testing/fake_bus.h"

#include <algorithm>
#include <cstring>

namespace corvex::ndishost::testing {

FakeBus::~FakeBus() {
    // Pending deliveries capture this, so they are cancelled before the bus goes.
    for (auto& [vector, line] : lines_) {
        if (line.delivery != Clock::kNoTimer) {
            clock_.cancel(line.delivery);
        }
    }
}

// --- Devices -----------------------------------------------------------------------

void FakeBus::attachPorts(std::uint32_t base, std::uint32_t length, Ports& device) {
    // Overlap is not checked; lookup returns the range attached first.
    ports_.push_back({base, length, &device});
}

void FakeBus::attachMemory(std::uint64_t base, std::uint32_t length, Memory& device) {
    memory_.push_back({base, length, &device});
}

void FakeBus::attachSlot(std::uint32_t slot, ConfigSpace& device) {
    // A second device in the same slot replaces the first.
    slots_[slot] = &device;
}

// Devices are told apart by pointer, so a device driving high twice counts once, and only a
// transition from no drivers to some calls rose().
void FakeBus::drive(std::uint32_t vector, const void* device, bool high) {
    Line& line = lines_[vector];
    const bool wasHigh = !line.drivenHighBy.empty();
    if (high) {
        line.drivenHighBy.insert(device);
    } else {
        // Releasing the line cancels no pending delivery; deliver() checks the level again.
        line.drivenHighBy.erase(device);
    }
    if (!wasHigh && high) {
        rose(vector);
    }
}

// Handlers stay connected; only the device's ranges, slot and drives are removed.
void FakeBus::detach(const void* device) {
    std::erase_if(ports_, [&](const PortRange& r) { return r.device == device; });
    std::erase_if(memory_, [&](const MemoryRange& r) { return r.device == device; });
    std::erase_if(slots_, [&](const auto& s) { return s.second == device; });
    for (auto& [vector, line] : lines_) {
        line.drivenHighBy.erase(device);
    }
}

FakeBus::PortRange* FakeBus::portsAt(std::uint32_t port, std::uint32_t width,
                                     std::uint32_t* offset) {
    for (PortRange& r : ports_) {
        // The 64-bit sum keeps a port near 0xFFFFFFFF from wrapping; base 0x300 with length 16
        // matches a 2-byte access at 0x30E but not at 0x30F, since 15 + 2 exceeds 16.
        if (port >= r.base && std::uint64_t{port} - r.base + width <= r.length) {
            *offset = port - r.base;
            return &r;
        }
    }
    return nullptr;
}

FakeBus::MemoryRange* FakeBus::memoryAt(std::uint64_t address, std::uint32_t width,
                                        std::uint32_t* offset) {
    for (MemoryRange& r : memory_) {
        if (address >= r.base && address - r.base + width <= r.length) {
            *offset = static_cast<std::uint32_t>(address - r.base);
            return &r;
        }
    }
    return nullptr;
}

// --- I/O ports: the devices take words; a byte is half of its word -----------------

std::uint8_t FakeBus::read8(std::uint32_t port) {
    std::uint32_t offset = 0;
    PortRange* r = portsAt(port, 1, &offset);
    if (r == nullptr) {
        return 0xFF;
    }
    // Offset 5 reads the word at offset 4 and returns its high byte; offset 4 returns its low
    // byte.
    const std::uint16_t word = r->device->readPort(offset & ~1u);
    return static_cast<std::uint8_t>((offset & 1) != 0 ? word >> 8 : word & 0xFF);
}

std::uint16_t FakeBus::read16(std::uint32_t port) {
    std::uint32_t offset = 0;
    if (PortRange* r = portsAt(port, 2, &offset)) {
        return r->device->readPort(offset);
    }
    // When the two bytes do not lie in one range, each is read on its own, so a half no device
    // answers reads 0xFF.
    return static_cast<std::uint16_t>(read8(port) | (read8(port + 1) << 8));
}

// Byte writes to ports are dropped.
void FakeBus::write8(std::uint32_t, std::uint8_t) {
    // The test devices decode word writes only.
}

void FakeBus::write16(std::uint32_t port, std::uint16_t value) {
    std::uint32_t offset = 0;
    if (PortRange* r = portsAt(port, 2, &offset)) {
        r->device->writePort(offset, value);
    }
}

void FakeBus::readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Every word is read from the same port, as a string port instruction does.
        words[i] = read16(port);
    }
}

void FakeBus::writeString16(std::uint32_t port, const std::uint16_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        write16(port, words[i]);
    }
}

// --- Bus memory: bytes; a word is two of them, low byte first ----------------------

std::uint8_t FakeBus::read8(std::uint64_t address) {
    std::uint32_t offset = 0;
    MemoryRange* r = memoryAt(address, 1, &offset);
    return r != nullptr ? r->device->readByte(offset) : 0xFF;
}

std::uint16_t FakeBus::read16(std::uint64_t address) {
    // A memory word may straddle two ranges or fall half outside, since each byte is looked up on
    // its own.
    return static_cast<std::uint16_t>(read8(address) | (read8(address + 1) << 8));
}

void FakeBus::write8(std::uint64_t address, std::uint8_t value) {
    std::uint32_t offset = 0;
    if (MemoryRange* r = memoryAt(address, 1, &offset)) {
        r->device->writeByte(offset, value);
    }
}

void FakeBus::write16(std::uint64_t address, std::uint16_t value) {
    write8(address, static_cast<std::uint8_t>(value & 0xFF));
    write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

// --- PCI configuration space --------------------------------------------------------

std::size_t FakeBus::readConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                void* data, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(data);
    // The fill comes first, so a missing slot, another bus or bytes past kConfigBytes read as all
    // ones; the return value counts only the bytes a device supplied.
    std::memset(out, 0xFF, length);
    const auto it = slots_.find(slot);
    if (bus != 0 || it == slots_.end()) {
        return 0;
    }
    std::size_t moved = 0;
    // Bytes at or past kConfigBytes are not moved; offset kConfigBytes - 2 with length 4 moves 2.
    for (; moved < length && offset + moved < kConfigBytes; ++moved) {
        out[moved] = it->second->readConfig(static_cast<std::uint32_t>(offset + moved));
    }
    return moved;
}

std::size_t FakeBus::writeConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                 const void* data, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    const auto it = slots_.find(slot);
    // Only bus 0 has slots; writes elsewhere move nothing.
    if (bus != 0 || it == slots_.end()) {
        return 0;
    }
    std::size_t moved = 0;
    for (; moved < length && offset + moved < kConfigBytes; ++moved) {
        it->second->writeConfig(static_cast<std::uint32_t>(offset + moved), in[moved]);
    }
    return moved;
}

// --- Interrupt lines -----------------------------------------------------------------

bool FakeBus::level(std::uint32_t vector) const {
    const auto it = lines_.find(vector);
    return it != lines_.end() && !it->second.drivenHighBy.empty();
}

bool FakeBus::connect(std::uint32_t vector, Handler onRise) {
    Line& line = lines_[vector];
    // A line takes one handler; a second connect fails and keeps the first.
    if (line.handler) {
        return false;
    }
    line.handler = std::move(onRise);
    // A line already high when the handler connects is seen at once.
    if (level(vector)) {
        rose(vector);
    }
    return true;
}

void FakeBus::disconnect(std::uint32_t vector) {
    if (auto it = lines_.find(vector); it != lines_.end()) {
        // The line and any pending delivery stay; that delivery then finds no handler and does
        // nothing.
        it->second.handler = nullptr;
    }
}

void FakeBus::rose(std::uint32_t vector) {
    Line& line = lines_[vector];
    // Rises before a pending delivery runs fold into that one delivery.
    if (!line.handler || line.delivery != Clock::kNoTimer) {
        return;
    }
    // Zero delay runs the handler from the clock, not inside drive() or connect().
    line.delivery = clock_.schedule(0, [this, vector] { deliver(vector); });
}

void FakeBus::deliver(std::uint32_t vector) {
    Line& line = lines_[vector];
    // Cleared before the handler runs, so a rise during the handler can schedule the next
    // delivery.
    line.delivery = Clock::kNoTimer;
    if (line.handler && level(vector)) {
        Handler handler = line.handler;  // the handler may disconnect itself
        handler();
    }
}

}  // namespace corvex::ndishost::testing
