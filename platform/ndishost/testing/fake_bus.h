// The machine the NDIS host's own tests plug their devices into: an I/O port
// space, bus memory, PCI configuration space and level-triggered interrupt
// lines, as platform/bus.h describes them, and nothing of the simulated
// adapter. It lets the host be tested below the simulator.
//
// Devices attach what they decode and detach it when they go. Anything no
// device decodes reads all ones and ignores writes. A word access inside a
// device's range is one access to it; anything else is byte by byte, low byte
// first. A PCI slot without a function moves no bytes and reads all ones.
//
// Interrupts are level-triggered and may be shared: a line is high while any
// device drives it high. When it rises, the connected handler runs from the
// clock (a zero-delay callback), never inside the device access that raised
// it, and only if the line is still high by then; this is the order the host
// expects of a machine (docs/ndis-host.md, "How the host serializes").
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/bus.h"
#include "platform/clock.h"

namespace corvex::ndishost::testing {

class FakeBus final : public IoBus, public MemBus, public PciBus, public InterruptController {
  public:
    // What a device decodes; offsets are from the start of its range.
    class Ports {
      public:
        virtual std::uint16_t readPort(std::uint32_t offset) = 0;
        virtual void writePort(std::uint32_t offset, std::uint16_t value) = 0;

      protected:
        ~Ports() = default;
    };
    class Memory {
      public:
        virtual std::uint8_t readByte(std::uint32_t offset) = 0;
        virtual void writeByte(std::uint32_t offset, std::uint8_t value) = 0;

      protected:
        ~Memory() = default;
    };
    class ConfigSpace {  // one PCI function's 256 bytes
      public:
        virtual std::uint8_t readConfig(std::uint32_t offset) = 0;
        virtual void writeConfig(std::uint32_t offset, std::uint8_t value) = 0;

      protected:
        ~ConfigSpace() = default;
    };

    static constexpr std::uint32_t kConfigBytes = 256;

    explicit FakeBus(Clock& clock) : clock_(clock) {}
    ~FakeBus() override;
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // --- Device side. A device is known by its address; detach() takes back
    // everything it attached and drops the lines it drove.
    void attachPorts(std::uint32_t base, std::uint32_t length, Ports& device);
    void attachMemory(std::uint64_t base, std::uint32_t length, Memory& device);
    void attachSlot(std::uint32_t slot, ConfigSpace& device);  // on bus 0
    void drive(std::uint32_t vector, const void* device, bool high);
    void detach(const void* device);

    // --- Host side: IoBus.
    std::uint8_t read8(std::uint32_t port) override;
    std::uint16_t read16(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void write16(std::uint32_t port, std::uint16_t value) override;
    void readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) override;
    void writeString16(std::uint32_t port, const std::uint16_t* words, std::size_t count) override;

    // --- Host side: MemBus.
    std::uint8_t read8(std::uint64_t address) override;
    std::uint16_t read16(std::uint64_t address) override;
    void write8(std::uint64_t address, std::uint8_t value) override;
    void write16(std::uint64_t address, std::uint16_t value) override;

    // --- Host side: PciBus.
    std::size_t readConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset, void* data,
                           std::size_t length) override;
    std::size_t writeConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                            const void* data, std::size_t length) override;

    // --- Host side: InterruptController.
    bool level(std::uint32_t vector) const override;
    bool connect(std::uint32_t vector, Handler onRise) override;
    void disconnect(std::uint32_t vector) override;

  private:
    struct PortRange {
        std::uint32_t base;
        std::uint32_t length;
        Ports* device;
    };
    struct MemoryRange {
        std::uint64_t base;
        std::uint32_t length;
        Memory* device;
    };
    struct Line {
        std::set<const void*> drivenHighBy;
        Handler handler;
        Clock::TimerId delivery = Clock::kNoTimer;  // a handler run on its way
    };

    // The device decoding `port` / `address` whole for `width` bytes, with the
    // offset into its range; null when none does.
    PortRange* portsAt(std::uint32_t port, std::uint32_t width, std::uint32_t* offset);
    MemoryRange* memoryAt(std::uint64_t address, std::uint32_t width, std::uint32_t* offset);
    void rose(std::uint32_t vector);
    void deliver(std::uint32_t vector);

    Clock& clock_;
    std::vector<PortRange> ports_;
    std::vector<MemoryRange> memory_;
    std::map<std::uint32_t, ConfigSpace*> slots_;
    std::map<std::uint32_t, Line> lines_;
};

}  // namespace corvex::ndishost::testing
