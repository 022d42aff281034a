// A small device on the simulated machine for host tests: an event register,
// an interrupt-enable mask and a line driven by (events AND mask), like the
// adapters the host serves, without their firmware.
//
//   base+0  EVENTS  read: pending events; write: 1-bits acknowledge
//   base+2  MASK    interrupt enable mask
//   base+4  RAISE   write: 1-bits become pending events (lets a handler make
//                   the device interrupt, as a command completion would)
#pragma once

#include <cstdint>

#include "sim/adapter/machine.h"

namespace corvex::ndishost::testing {

class FakeDevice final : public sim::IoRegion {
  public:
    static constexpr std::uint32_t kEvents = 0;
    static constexpr std::uint32_t kMask = 2;
    static constexpr std::uint32_t kRaise = 4;

    FakeDevice(sim::Machine& machine, std::uint32_t base, std::uint32_t vector)
        : machine_(machine) {
        io_ = machine.claimIo(base, 16, *this);
        irq_ = machine.claimIrq(vector);
    }
    ~FakeDevice() override {
        machine_.release(io_);
        machine_.release(irq_);
    }

    void raise(std::uint16_t bits) {
        events_ |= bits;
        update();
    }
    std::uint16_t events() const { return events_; }
    std::uint16_t mask() const { return mask_; }

    std::uint8_t ioRead8(std::uint32_t offset) override {
        return static_cast<std::uint8_t>(ioRead16(offset & ~1u) >> (8 * (offset & 1)));
    }
    std::uint16_t ioRead16(std::uint32_t offset) override {
        switch (offset) {
            case kEvents:
                return events_;
            case kMask:
                return mask_;
            default:
                return 0xFFFF;
        }
    }
    void ioWrite8(std::uint32_t, std::uint8_t) override {}
    void ioWrite16(std::uint32_t offset, std::uint16_t value) override {
        switch (offset) {
            case kEvents:
                events_ &= static_cast<std::uint16_t>(~value);
                break;
            case kMask:
                mask_ = value;
                break;
            case kRaise:
                events_ |= value;
                break;
            default:
                break;
        }
        update();
    }

  private:
    void update() { machine_.setIrq(irq_, (events_ & mask_) != 0); }

    sim::Machine& machine_;
    sim::Machine::Claim io_ = sim::Machine::kNoClaim;
    sim::Machine::Claim irq_ = sim::Machine::kNoClaim;
    std::uint16_t events_ = 0;
    std::uint16_t mask_ = 0;
};

}  // namespace corvex::ndishost::testing
