// The host side for the adapter's tests: register-level procedures written
// the way a driver does them (bounded polling on the clock, no knowledge of
// the model's insides), so that the tests exercise what a driver will see.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/registers.h"

namespace corvex::sim::testing {

class RegisterHost {
  public:
    RegisterHost(VirtualClock& clock, Machine& machine, const AdapterResources& resources)
        : clock_(clock), machine_(machine), resources_(resources) {}

    std::uint16_t r16(std::uint32_t reg) { return machine_.read16(resources_.ioBase + reg); }
    void w16(std::uint32_t reg, std::uint16_t v) { machine_.write16(resources_.ioBase + reg, v); }
    void w8(std::uint32_t reg, std::uint8_t v) { machine_.write8(resources_.ioBase + reg, v); }
    std::uint8_t attr8(std::uint32_t off) { return machine_.read8(resources_.attributeBase + off); }
    void attrW8(std::uint32_t off, std::uint8_t v) {
        machine_.write8(resources_.attributeBase + off, v);
    }

    // Polls `cond` every `stepUs` for at most `budgetUs` of virtual time.
    bool waitFor(const std::function<bool()>& cond, Micros budgetUs, Micros stepUs = 10);

    enum class Probe { NotFound, Firmware, BootLoader };
    // The probe as the driver runs it (bridge and COR on PCI, register test,
    // auxiliary signature, no-op command, boot loader signature).
    Probe probe();

    // Waits for the previous command, issues one, waits for its completion
    // event and acknowledges it. The Command Status, or nullopt on time-out.
    std::optional<std::uint16_t> command(std::uint16_t code,
                                         std::optional<std::uint16_t> param = std::nullopt,
                                         Micros budgetUs = 1'000'000);

    // Positions a buffer access path; false on error or when busy too long.
    bool bapSet(int path, std::uint16_t id, std::uint16_t offset);

    std::optional<std::vector<std::uint8_t>> readRecord(std::uint16_t rid, std::size_t length);
    // Read command, data through BAP 1, commit; the commit's Command Status.
    std::optional<std::uint16_t> writeRecord(std::uint16_t rid,
                                             const std::vector<std::uint8_t>& bytes);

    // Allocates a transmit buffer and writes its header; the id or nullopt.
    std::optional<std::uint16_t> allocate();
    // Writes a frame into the buffer and issues the transmit command.
    std::optional<std::uint16_t> transmit(std::uint16_t fid,
                                          const std::vector<std::uint8_t>& frame);
    // Reads the frame named by RxFID through BAP 0 (layout from 0x34).
    std::optional<std::vector<std::uint8_t>> receive();

    // Boot loader dialogue.
    bool putChar(std::uint8_t c, Micros budgetUs = 500'000);
    bool getChar(std::uint8_t c, Micros budgetUs = 6'000'000);
    bool segmentReady();
    // The whole firmware update as the driver's engine runs it, up to the
    // carriage return after 'g'; false at the first step that fails.
    bool flash(const std::vector<std::uint8_t>& image, int* failedStep = nullptr);

    VirtualClock& clock() { return clock_; }

  private:
    VirtualClock& clock_;
    Machine& machine_;
    AdapterResources resources_;
};

// Frames and records for the tests.
std::vector<std::uint8_t> ethernetFrame(const MacAddress& to, const MacAddress& from,
                                        std::size_t payload, std::uint8_t fill = 0x5A);

}  // namespace corvex::sim::testing
