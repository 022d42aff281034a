// A small device on the tests' own bus (FakeBus) for host tests: an event
// register, an interrupt-enable mask and a line driven by (events AND mask),
// like the adapters the host serves, without their firmware.
//
//   base+0  EVENTS  read: pending events; write: 1-bits acknowledge
//   base+2  MASK    interrupt enable mask
//   base+4  RAISE   write: 1-bits become pending events (lets a handler make
//                   the device interrupt, as a command completion would)
#pragma once

#include <cstdint>

#include "platform/ndishost/testing/fake_bus.h"

namespace corvex::ndishost::testing {

class FakeDevice final : public FakeBus::Ports {
  public:
    static constexpr std::uint32_t kEvents = 0;
    static constexpr std::uint32_t kMask = 2;
    static constexpr std::uint32_t kRaise = 4;
    static constexpr std::uint32_t kPorts = 16;

    FakeDevice(FakeBus& bus, std::uint32_t base, std::uint32_t vector)
        : bus_(bus), vector_(vector) {
        bus_.attachPorts(base, kPorts, *this);
    }
    ~FakeDevice() { bus_.detach(this); }

    void raise(std::uint16_t bits) {
        events_ |= bits;
        update();
    }
    std::uint16_t events() const { return events_; }
    std::uint16_t mask() const { return mask_; }

    std::uint16_t readPort(std::uint32_t offset) override {
        switch (offset) {
            case kEvents:
                return events_;
            case kMask:
                return mask_;
            default:
                return 0xFFFF;
        }
    }
    void writePort(std::uint32_t offset, std::uint16_t value) override {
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
    void update() { bus_.drive(vector_, this, (events_ & mask_) != 0); }

    FakeBus& bus_;
    std::uint32_t vector_;
    std::uint16_t events_ = 0;
    std::uint16_t mask_ = 0;
};

}  // namespace corvex::ndishost::testing
