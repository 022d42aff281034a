// A simulated PC: its I/O port space, physical memory space, PCI
// configuration space and interrupt lines, with devices plugged into them.
//
// Devices claim what they decode (an I/O range, a memory window, a PCI slot,
// a source on an interrupt vector) and give the claim back when they leave.
// Host code (the driver through its NDIS layer, simscript, tests) reaches
// them through the platform bus interfaces. Anything no device decodes reads
// all ones and ignores writes, as on a real ISA/PCI bus.
//
// Interrupts are level-triggered and shared: a vector's level is the OR of
// every source claimed on it. When a level rises, the connected handler runs
// from the clock (a zero-delay callback), not inside the device access that
// raised it, and only if the line is still high by then; this is how an
// interrupt arrives a moment after the device asserts it and why a handler
// never runs nested inside a register access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/bus.h"
#include "platform/clock.h"

namespace corvex::sim {

// A block of I/O ports decoded by one device; offsets are from the block's base.
class IoRegion {
  public:
    virtual ~IoRegion() = default;
    virtual std::uint8_t ioRead8(std::uint32_t offset) = 0;
    virtual std::uint16_t ioRead16(std::uint32_t offset) = 0;
    virtual void ioWrite8(std::uint32_t offset, std::uint8_t value) = 0;
    virtual void ioWrite16(std::uint32_t offset, std::uint16_t value) = 0;
    // String transfers move a whole block through one port; a device may
    // override these to take the block at once.
    virtual void ioReadString16(std::uint32_t offset, std::uint16_t* words, std::size_t count);
    virtual void ioWriteString16(std::uint32_t offset, const std::uint16_t* words,
                                 std::size_t count);
};

// A window of physical memory decoded by one device; offsets from its base.
class MemRegion {
  public:
    virtual ~MemRegion() = default;
    virtual std::uint8_t memRead8(std::uint32_t offset) = 0;
    virtual void memWrite8(std::uint32_t offset, std::uint8_t value) = 0;
    // 16-bit accesses default to two byte accesses, low byte first.
    virtual std::uint16_t memRead16(std::uint32_t offset);
    virtual void memWrite16(std::uint32_t offset, std::uint16_t value);
};

// One PCI function's 256-byte configuration space.
class PciFunction {
  public:
    virtual ~PciFunction() = default;
    virtual std::uint8_t configRead8(std::uint32_t offset) = 0;
    virtual void configWrite8(std::uint32_t offset, std::uint8_t value) = 0;
};

class Machine final : public IoBus, public MemBus, public PciBus, public InterruptController {
  public:
    using Claim = std::uint32_t;
    static constexpr Claim kNoClaim = 0;
    static constexpr std::uint32_t kPciConfigBytes = 256;

    explicit Machine(Clock& clock) : clock_(clock) {}
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- Device side -------------------------------------------------------
    // Each returns kNoClaim when the range is empty or overlaps another claim
    // (the slot is taken), and changes nothing then.
    Claim claimIo(std::uint32_t base, std::uint32_t length, IoRegion& region);
    Claim claimMemory(std::uint64_t base, std::uint64_t length, MemRegion& region);
    Claim claimPciSlot(std::uint32_t bus, std::uint32_t slot, PciFunction& function);
    // A source that drives the interrupt line of `vector`; starts low.
    Claim claimIrq(std::uint32_t vector);
    // Drives an interrupt source high or low.
    void setIrq(Claim source, bool high);
    // Whether any source is claimed on the interrupt line of `vector`.
    bool irqClaimed(std::uint32_t vector) const;
    // Gives back any claim (a raised interrupt source drops its line first).
    // Unknown or already released claims are ignored.
    void release(Claim claim);

    // --- Host side: IoBus ----------------------------------------------------
    std::uint8_t read8(std::uint32_t port) override;
    std::uint16_t read16(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void write16(std::uint32_t port, std::uint16_t value) override;
    void readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) override;
    void writeString16(std::uint32_t port, const std::uint16_t* words, std::size_t count) override;

    // --- Host side: MemBus ---------------------------------------------------
    std::uint8_t read8(std::uint64_t address) override;
    std::uint16_t read16(std::uint64_t address) override;
    void write8(std::uint64_t address, std::uint8_t value) override;
    void write16(std::uint64_t address, std::uint16_t value) override;

    // --- Host side: PciBus ---------------------------------------------------
    std::size_t readConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset, void* data,
                           std::size_t length) override;
    std::size_t writeConfig(std::uint32_t bus, std::uint32_t slot, std::uint32_t offset,
                            const void* data, std::size_t length) override;

    // --- Host side: InterruptController --------------------------------------
    bool level(std::uint32_t vector) const override;
    bool connect(std::uint32_t vector, Handler onRise) override;
    void disconnect(std::uint32_t vector) override;

    // Host side views spelled out, for callers holding a Machine.
    IoBus& io() { return *this; }
    MemBus& memory() { return *this; }
    PciBus& pci() { return *this; }
    InterruptController& interrupts() { return *this; }
    Clock& clock() { return clock_; }

  private:
    struct IoClaim {
        std::uint32_t base;
        std::uint32_t length;
        IoRegion* region;
    };
    struct MemClaim {
        std::uint64_t base;
        std::uint64_t length;
        MemRegion* region;
    };
    struct PciClaim {
        std::uint32_t bus;
        std::uint32_t slot;
        PciFunction* function;
    };
    struct IrqSource {
        std::uint32_t vector;
        bool high;
    };
    struct Line {
        Handler handler;
        Clock::TimerId delivery = Clock::kNoTimer;  // pending handler run
    };

    IoClaim* findIo(std::uint32_t port, std::uint32_t* offset);
    MemClaim* findMemory(std::uint64_t address, std::uint32_t* offset);
    PciFunction* findPci(std::uint32_t bus, std::uint32_t slot);
    void lineChanged(std::uint32_t vector, bool wasHigh);
    void deliver(std::uint32_t vector);

    Clock& clock_;
    Claim nextClaim_ = 1;
    std::map<Claim, IoClaim> io_;
    std::map<Claim, MemClaim> memory_;
    std::map<Claim, PciClaim> pci_;
    std::map<Claim, IrqSource> irqSources_;
    std::map<std::uint32_t, Line> lines_;
};

}  // namespace corvex::sim
