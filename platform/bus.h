// The machine's buses as the driver's hardware layer sees them: the I/O port
// space, the physical memory space (PC Card attribute memory, bridge register
// windows), PCI configuration space, and interrupt lines.
//
// A real machine or a simulated one implements these; the NDIS layer maps the
// driver's port and memory accesses onto them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvex {

// I/O port space. An access where no device answers reads all ones.
class IoBus {
  public:
    virtual ~IoBus() = default;
    virtual std::uint8_t read8(std::uint32_t port) = 0;
    virtual std::uint16_t read16(std::uint32_t port) = 0;
    virtual void write8(std::uint32_t port, std::uint8_t value) = 0;
    virtual void write16(std::uint32_t port, std::uint16_t value) = 0;
    // 16-bit string transfers: `count` words to or from one port, as one block.
    virtual void readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) = 0;
    virtual void writeString16(std::uint32_t port, const std::uint16_t* words,
                               std::size_t count) = 0;
};

// Physical memory space seen through mapped windows. Unclaimed addresses read
// all ones and ignore writes.
class MemBus {
  public:
    virtual ~MemBus() = default;
    virtual std::uint8_t read8(std::uint64_t address) = 0;
    virtual std::uint16_t read16(std::uint64_t address) = 0;
    virtual void write8(std::uint64_t address, std::uint8_t value) = 0;
    virtual void write16(std::uint64_t address, std::uint16_t value) = 0;
};

// PCI configuration space, addressed by bus number and slot (device/function).
// Reads of an empty slot return all ones; the return value is the number of
// bytes moved (0 for an empty slot).
class PciBus {
  public:
    virtual ~PciBus() = default;
    virtual std::size_t readConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                   void* data, std::size_t length) = 0;
    virtual std::size_t writeConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                                    const void* data, std::size_t length) = 0;
};

// Level-triggered interrupt lines by vector. The handler runs when a line
// rises (and again on each rise); level() tells the current state.
class InterruptController {
  public:
    using Handler = std::function<void()>;
    virtual ~InterruptController() = default;
    virtual bool level(std::uint32_t vector) const = 0;
    // Connects a handler to a vector; returns false if the vector is taken.
    virtual bool connect(std::uint32_t vector, Handler onRise) = 0;
    virtual void disconnect(std::uint32_t vector) = 0;
};

}  // namespace corvex
