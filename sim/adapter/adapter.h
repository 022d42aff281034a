// One simulated wireless adapter, modelled at register level.
//
// The adapter plugs into a Machine: it decodes its 64-byte register block
// (and on PCI a second 16-byte range), its PC Card attribute memory window,
// on PCI its 128-byte bridge register window and configuration space, and
// drives one interrupt line: pending events AND the enable mask. Behind the
// registers it runs what the adapter's firmware does: commands with their
// latencies, the two buffer access paths, the records, transmit and receive
// buffers, the auxiliary memory, the key table, statistics, and, when asked,
// its boot loader, which reprograms the flash with a new firmware image.
//
// All timing goes through the Clock given at construction; the same inputs
// give the same results. The radio side (association, frames on the air) is
// the RadioPort's; the adapter hands it the configuration when the MAC is
// enabled and takes link changes, frames and counts from it.
//
// Statistics: the adapter itself counts the frames it moves to and from the
// host (packets and bytes transmitted and received, by unicast, multicast
// and broadcast, failed transmissions, receive overruns). The radio adds the
// air-level counters (retries, acknowledgements, beacons, CRC errors, ...)
// through StationEvents::count().
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/adapter/machine.h"
#include "sim/radio.h"

namespace corvex::sim {

enum class BusType { Pcmcia, Isa, Pci };

// Where the adapter sits in the machine.
struct AdapterResources {
    BusType bus = BusType::Pcmcia;
    std::uint32_t ioBase = 0x0300;          // 64-byte register block
    std::uint32_t irq = 5;                  // interrupt vector (and PCI interrupt line)
    std::uint64_t attributeBase = 0xD0000;  // attribute memory window; 0 = none (ISA)
    std::uint32_t pciBus = 0;               // PCI only
    std::uint32_t pciSlot = 0;              // PCI only
    std::uint64_t bridgeBase = 0;           // PCI: 128-byte bridge register window
    std::uint32_t secondIoBase = 0;         // PCI: second 16-byte I/O range
    std::uint64_t commonMemoryBase = 0;     // PCI: common memory (the second memory range)

    static AdapterResources pcCard(std::uint32_t ioBase = 0x0300, std::uint32_t irq = 5,
                                   std::uint64_t attributeBase = 0xD0000);
    static AdapterResources isa(std::uint32_t ioBase = 0x0300, std::uint32_t irq = 10);
    // Resources as a PCI BIOS would assign them to the given slot.
    static AdapterResources pci(std::uint32_t bus = 0, std::uint32_t slot = 9,
                                std::uint32_t irq = 11);
};

// What kind of adapter it is and what its firmware reports.
struct AdapterProfile {
    std::uint16_t modelCode = 8;                  // capabilities offset 0x06
    std::string manufacturer = "Brenn Wireless";  // at most 31 characters
    std::string firmwareVersion = "4.25";         // at most 8 characters
    MacAddress factoryAddress{0x00, 0x1D, 0x7A, 0x4C, 0x30, 0x01};
    std::uint16_t channelSet = 0;          // 0 North America, 1 ETSI, ...
    std::array<std::uint8_t, 6> callId{};  // Japan only; BCD
    std::array<std::uint16_t, 8> powerLevels{1, 5, 20, 30, 50, 100, 0, 0};  // mW, 0-ended
    std::uint16_t hardwareCaps = 0x000D;      // CCK, WEP at all rates, newer radio
    std::uint16_t softwareCaps = 0x01EC;      // quality, percent, echo test, keys...
    std::uint16_t bootBlockVersion = 0x0114;  // V1.14
    std::uint16_t hardwareLevel = 4;          // capabilities offset 0x80
    std::uint16_t capabilitiesLength = 130;   // 128 or 130
    bool signalTable = true;                  // record 0xFF04 present
    char processorType = '1';                 // aux 0x58: '0' K601, '1' K602
    std::string bootBlockText = "1.14";       // aux 0x700, at most 11 characters
    std::uint8_t hardwareRevision = 2;        // low nibble of the aux signature 0x55Ax

    // The maker's adapter with current firmware: every capability bit.
    static AdapterProfile current();
    // Older firmware: no newer radio bit, no signal quality or percent, no
    // echo test, one key, no 128-bit keys, no signal-strength table.
    static AdapterProfile olderFirmware();
    // Current firmware whose capabilities record is 128 bytes (no hardware level).
    static AdapterProfile shortCapabilities();
};

// Steps of the boot loader dialogue at which a fault can make it fall silent.
enum class BootStage : std::uint32_t {
    Prompt = 1,        // '*' after entering the boot loader
    LoadEcho = 2,      // echo of 'L'
    LoadReturn = 3,    // echo of the carriage return after 'L'
    EraseDone = 4,     // ESC after erasing: ready for the first segment
    SegmentReady = 5,  // 0x801B before segments 2 to 4
    FinalPrompt = 6,   // '*' after the fourth segment
    GoEcho = 7,        // echo of 'g'
    GoReturn = 8,      // echo of the carriage return after 'g'
    Restart = 9,       // start of the new firmware
};

enum class Fault {
    CommandNeverCompletes,  // a = command code (kAny: every command but the watchdog)
    CommandStuckBusy,       // Command bit 15 never clears by itself
    BapStuckBusy,           // a = BAP 0 or 1 (kAny: both)
    BapError,               // a = BAP; positioning reports an error
    BapNeverDone,           // a = BAP; positioning shows neither busy, error nor done
    AllocationFails,        // transmit buffer allocation ends with an error result
    BootLoaderSilent,       // a = BootStage from which the boot loader stops answering
    BootLoaderSlow,         // a = milliseconds added before every boot loader answer
    RecordReadFails,        // a = record (kAny); b = 0 error result, 1 never completes
    WakeIgnored,            // wake requests go unanswered: no awake event
};

struct FaultParams {
    static constexpr std::uint32_t kAny = 0xFFFFFFFF;
    std::uint32_t a = kAny;
    std::uint32_t b = 0;
};

class Adapter final : public StationEvents {
  public:
    // Plugs the adapter into the machine as a freshly powered card. Throws
    // std::invalid_argument (naming the resource) when a resource is already
    // taken or does not fit the bus type; nothing is claimed then. With a
    // state path, the non-volatile state is loaded from it when the file
    // exists and saved to it whenever it changes.
    Adapter(Clock& clock, Machine& machine, AdapterProfile profile, AdapterResources resources,
            RadioPort& radio, std::optional<std::filesystem::path> statePath = std::nullopt);
    ~Adapter() override;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // --- Card presence -------------------------------------------------------
    // Pulls the card: every register reads 0xFFFF, the interrupt line drops,
    // the MAC leaves its cell, everything volatile is lost.
    void eject();
    // Inserts the card: a power-on adapter (non-volatile state kept).
    void insert();
    bool present() const;
    // Power cycle without leaving the slot.
    void powerCycle();
    // Configures a PC Card's socket for other resources: the register block
    // at `ioBase`, the interrupt `irq` and, when given, the attribute memory
    // window at `attributeBase`. A place that another device holds (or a
    // card of another bus) changes nothing; the answer then says what is in
    // the way.
    std::optional<std::string> placeCard(std::uint32_t ioBase, std::uint32_t irq,
                                         std::optional<std::uint64_t> attributeBase);

    // --- Fault injection -------------------------------------------------------
    void setFault(Fault fault, FaultParams params = {});
    void clearFault(Fault fault);
    void clearFaults();

    // --- Inspection (no side effects on the device) ----------------------------
    const AdapterProfile& profile() const;
    const AdapterResources& resources() const;
    bool interruptLine() const;
    bool inBootLoader() const;
    bool macEnabled() const;
    // Version text of the firmware in flash; empty when the flash holds no
    // valid firmware.
    std::string installedFirmware() const;
    // The value a 16-bit read would return, without its side effects.
    std::uint16_t peekRegister(std::uint32_t offset) const;
    // The record image a record read command would produce now; empty for a
    // record this firmware does not have.
    std::vector<std::uint8_t> peekRecord(std::uint16_t rid) const;
    std::uint8_t peekAux(std::uint32_t address) const;
    std::uint8_t peekAttribute(std::uint32_t offset) const;
    // Cumulative 32-bit statistics counter at a record offset (0x04..0x20C).
    std::uint32_t counter(std::uint16_t statsOffset) const;
    // What the device logged (unknown offsets, refused input), oldest first;
    // the last few hundred messages are kept.
    std::vector<std::string> log() const;
    // Why the state file was damaged and set aside when the adapter was
    // made; nothing when it was read or did not exist.
    std::optional<std::string> stateProblem() const;

    // --- StationEvents (called by the radio from clock callbacks) --------------
    void linkChanged() override;
    void frameReceived(const std::vector<std::uint8_t>& frame) override;
    void transmitDone(std::uint32_t tag, bool acknowledged) override;
    void count(std::uint16_t statsOffset, std::uint32_t amount) override;
    void beaconHeard(std::uint16_t channel) override;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvex::sim
