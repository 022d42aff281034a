// Inside the simulated adapter: the whole device state in one struct, and
// the firmware behind the registers as procedures over it.
//
//   adapter.cpp                   construction, presence, power, faults, inspection
//   adapter_irq.cpp               decoding, the event register, updateIrq()
//   adapter_registers.cpp         the register read and write switches
//   adapter_bap.cpp               buffer access paths and their word blocks
//   adapter_aux_memory.cpp        auxiliary memory window and its contents
//   adapter_attribute_memory.cpp  PC Card attribute memory
//   adapter_pci.cpp               bridge window, second range, common memory,
//                                 PCI configuration space
//   adapter_commands.cpp    commands, transmit and receive buffers
//   adapter_records.cpp     records, key table, statistics
//   adapter_bootloader.cpp  boot loader dialogue and flash programming
//   nv_state.cpp            non-volatile state file
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "contract/records.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/nv_state.h"
#include "sim/adapter/registers.h"
#include "sim/adapter/timer_set.h"

namespace corvex::sim {

// ---- Limits of the device ---------------------------------------------------

inline constexpr std::size_t kFrameBufferBytes = 2400;  // one transmit/receive buffer
inline constexpr std::size_t kTransmitBuffers = 16;     // allocatable transmit buffers
inline constexpr std::size_t kReceiveBuffers = 4;       // receive ring
inline constexpr std::size_t kRidBufferBytes = 1024;    // one record buffer
inline constexpr std::size_t kFrameOffset = 0x38;       // Ethernet frame in a buffer
inline constexpr std::size_t kMaxFrameBytes = kFrameBufferBytes - kFrameOffset;
inline constexpr std::size_t kEthernetHeader = 14;
inline constexpr std::size_t kCounters32 = Statistics32::kCounterCount;
inline constexpr std::size_t kCounters16 = stats16::kCounterCount;
inline constexpr std::size_t kChannels = 14;
inline constexpr std::size_t kKeySlots = 5;  // shared keys 1-4 and the home key
inline constexpr std::size_t kLogLines = 256;
inline constexpr std::uint16_t kFirstTxFid = 0x0220;
inline constexpr std::uint16_t kFirstRxFid = 0x0520;
inline constexpr std::uint16_t kFidStride = 0x0010;

// ---- Latencies (microseconds) -------------------------------------------------

inline constexpr Micros kCommandAcceptUs = 5;       // Command busy until taken
inline constexpr Micros kBootUs = 5'000;            // power-on until the firmware runs
inline constexpr Micros kResetRestartUs = 300'000;  // soft reset until the firmware runs
inline constexpr Micros kBapSeekUs = 3;
inline constexpr Micros kAllocEventUs = 40;  // command complete to event 0x0008

// ---- Auxiliary memory map ---------------------------------------------------------

inline constexpr std::uint32_t kAuxSignature = 0x0000;      // 0x0000, then 0x55Ax
inline constexpr std::uint32_t kAuxProcessorType = 0x0058;  // one character
inline constexpr std::uint32_t kAuxKeyArea = 0x0400;        // 0x400-0x5FF key store
inline constexpr std::uint32_t kAuxKeyAreaEnd = 0x0600;
inline constexpr std::uint32_t kAuxBootText = 0x0700;       // text in every 2nd byte from 10
inline constexpr std::uint32_t kAuxBootBlockEnd = 0x0800;   // 0x000-0x7FF: boot block data
inline constexpr std::uint32_t kAuxSegmentWindow = 0x8000;  // boot loader's segment buffer

// ---- PCI configuration space: the command register -----------------------------------

inline constexpr std::uint32_t kPciCommand = 0x04;
inline constexpr std::uint8_t kPciIoEnable = 0x01;      // decode the I/O ranges
inline constexpr std::uint8_t kPciMemoryEnable = 0x02;  // decode the memory windows

// ---- Boot loader ---------------------------------------------------------------------

enum class Mode {
    Firmware,    // the MAC firmware runs
    BootLoader,  // the boot loader runs (entered on request, or no valid firmware)
};

enum class BootState {
    Idle,         // waiting for the entry sequence
    Entering,     // entry seen, prompt pending
    Prompted,     // '*' sent: waiting for 'L' or 'g'
    LoadReturn,   // 'L' seen: waiting for the carriage return
    Erasing,      // erasing the flash
    Receiving,    // waiting for a segment through the auxiliary window
    Programming,  // programming a segment
    AwaitGo,      // all four segments programmed, '*' sent: waiting for 'g'
    GoReturn,     // 'g' seen: waiting for the carriage return
    Restarting,   // restarting into the firmware
};

struct BootTiming {
    Micros echo = 300;
    // The prompt is up before the host's 500 ms pause after the entry ends;
    // a 32 KB segment is programmed in 60 ms once its last block is in.
    Micros prompt = 300'000;
    Micros erase = 3'000'000;
    Micros program = 60'000;
    Micros finalCheck = 200'000;
    Micros restart = 300'000;
};

// ---- The device state ----------------------------------------------------------------

struct Bap {
    std::uint16_t select = 0;
    std::uint16_t offset = 0;
    std::uint16_t status = 0;  // kBapBusy / kBapError / kBapDone as the host reads them
    bool positioned = false;   // data moves only when the seek found its target
    Clock::TimerId seek = Clock::kNoTimer;
};

struct TxBuffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kFrameBufferBytes, 0);
    bool inFlight = false;
};

struct TxCompletion {
    std::uint16_t fid;
    bool acknowledged;
};

struct KeyTable {
    std::array<WepKey, kKeySlots> persistent{};
    // A temporary write shadows the persistent entry until power is lost;
    // a temporary entry of length 0 removes the key for that time.
    std::array<std::optional<WepKey>, kKeySlots> temporary{};
    std::uint16_t persistentTxKey = 0;
    std::optional<std::uint16_t> temporaryTxKey;
    std::size_t readCursor = 0;  // next entry for a read of rid::kNextWepKey
};

struct FaultSwitch {
    bool on = false;
    FaultParams params;
};

struct DeviceState {
    // Power and presence.
    bool present = true;
    bool booting = false;  // firmware starting: commands wait in the register
    Mode mode = Mode::Firmware;
    Micros powerOnAt = 0;

    // Register block.
    std::uint16_t command = 0;  // last code written (read back in bits 0-14)
    bool commandBusy = false;   // written, not yet taken
    bool executing = false;     // taken, not yet complete
    std::uint16_t executingCode = 0;
    Clock::TimerId completion = Clock::kNoTimer;
    std::uint16_t param[3]{};
    std::uint16_t commandStatus = 0;
    std::uint32_t commandsWritten = 0;  // every write of Command, for reports that wait on it
    bool macStartReported = false;      // event 0x0010 pending is the MAC's start report
    std::uint16_t resp[3]{};
    std::uint16_t linkStatus = 0;
    std::uint16_t spare[3]{};  // Reserved, Reserved, Spare
    std::uint16_t reserved26 = 0;
    std::uint16_t swSupport[4]{};
    std::uint16_t evStat = 0;
    std::uint16_t intEn = 0;
    std::array<Bap, 2> bap{};
    std::uint16_t rxFid = 0;
    std::uint16_t txAllocFid = 0;
    std::uint16_t txCompFid = 0;
    std::uint16_t auxPage = 0;
    std::uint16_t auxOffset = 0;
    unsigned wakeWrites = 0;  // consecutive wake requests (0x2000 to EvAck)

    // Buffers.
    std::map<std::uint16_t, TxBuffer> tx;  // allocated transmit buffers
    std::deque<TxCompletion> txDone;       // completions waiting for TxCompFID
    std::array<std::vector<std::uint8_t>, kReceiveBuffers> rx{};
    std::array<bool, kReceiveBuffers> rxBusy{};
    std::deque<std::size_t> rxQueue;  // filled receive buffers, oldest first
    std::optional<std::size_t> rxPresented;
    std::map<std::uint16_t, std::vector<std::uint8_t>> rid;  // record buffers

    // MAC.
    bool macEnabled = false;
    bool magicPacket = false;
    bool linkUp = false;
    std::vector<std::uint8_t> cfg, ssid, aps;  // working records
    std::vector<std::uint8_t> inEffect;        // configuration at the last enable
    std::vector<std::uint8_t> echoRequest;
    std::vector<std::uint8_t> driverName, encapsulation;
    KeyTable keys;

    // Statistics.
    std::array<std::uint32_t, kCounters32> counters{};
    std::array<std::uint32_t, kCounters32> delta32Base{};
    std::array<std::uint32_t, kCounters32> delta16Base{};
    std::array<std::uint32_t, kChannels> beacons{};
    std::array<std::uint32_t, kChannels> carriers{};
    std::array<std::uint32_t, 8> byRate{};  // tx/rx per rate 1, 2, 5.5, 11

    // Memories.
    std::vector<std::uint8_t> aux = std::vector<std::uint8_t>(reg::kAuxBytes, 0);
    std::array<std::uint8_t, reg::kAttributeBytes> attribute{};
    std::array<std::uint8_t, reg::kBridgeBytes> bridge{};
    std::array<std::uint8_t, Machine::kPciConfigBytes> pciConfig{};

    // Boot loader.
    BootState boot = BootState::Idle;
    std::size_t segment = 0;
    std::vector<std::uint8_t> staged;  // image as received, segment by segment
    bool staging = false;              // a load ran since the boot loader was entered
};

// ---- The firmware behind the registers ---------------------------------------------------

class Adapter::Impl {
  public:
    Impl(Adapter& owner, Clock& clock, Machine& machine, AdapterProfile profile,
         AdapterResources resources, RadioPort& radio, std::optional<std::filesystem::path> path);
    ~Impl();

    // adapter.cpp
    void claimResources();
    void releaseResources();
    void powerOn();
    void powerOff();
    // The firmware runs; after a reset command it completes that command.
    void startFirmware(std::optional<std::uint16_t> completedCommand);
    void restartFirmware(std::optional<std::uint16_t> completedCommand);
    void resetVolatile(bool powerLoss);
    bool fault(Fault f, std::uint32_t subject = FaultParams::kAny) const;
    const FaultSwitch& faultSwitch(Fault f) const;
    void log(std::string message);
    void saveNv();

    // adapter_irq.cpp
    bool decodes() const;
    void updateIrq();
    void raise(std::uint16_t bits);
    void ackEvents(std::uint16_t bits);

    // adapter_registers.cpp
    std::uint16_t read16(std::uint32_t offset);
    void write16(std::uint32_t offset, std::uint16_t value);
    std::uint8_t read8(std::uint32_t offset);
    void write8(std::uint32_t offset, std::uint8_t value);
    std::uint16_t peek(std::uint32_t offset) const;

    // adapter_bap.cpp
    void readString(std::uint32_t offset, std::uint16_t* words, std::size_t count);
    void writeString(std::uint32_t offset, const std::uint16_t* words, std::size_t count);
    void startSeek(std::size_t path);
    std::vector<std::uint8_t>* bapTarget(std::uint16_t id);
    std::uint16_t bapRead(std::size_t path);
    void bapWrite(std::size_t path, std::uint16_t value);

    // adapter_aux_memory.cpp
    std::uint32_t auxAddress() const;
    std::uint16_t auxRead();
    void auxWrite(std::uint16_t value);
    void auxAdvance();
    void buildAux();
    void writeKeyArea();

    // adapter_attribute_memory.cpp
    std::uint8_t attributeRead(std::uint32_t offset);
    void attributeWrite(std::uint32_t offset, std::uint8_t value);
    void buildAttributeMemory();

    // adapter_pci.cpp
    std::uint8_t bridgeRead(std::uint32_t offset);
    void bridgeWrite(std::uint32_t offset, std::uint8_t value);
    std::uint8_t pciRead(std::uint32_t offset);
    void pciWrite(std::uint32_t offset, std::uint8_t value);
    void relocateBar(std::uint32_t barOffset);
    void buildPciConfig();

    // adapter_commands.cpp
    void commandWritten(std::uint16_t value);
    // After an enable: once the MAC runs, the firmware reports it with a
    // second event 0x0010, unless a new command came first; a command written
    // while the report is unacknowledged withdraws it.
    void reportMacStart();
    void takeCommand();
    void execute(std::uint16_t code);
    // Completes `code` after `after`; the action runs at completion and
    // gives the result bits (none: success).
    void finish(std::uint16_t code, Micros after, std::function<std::uint16_t()> action);
    void complete(std::uint16_t code, std::uint16_t result);
    void clearBusy();
    void enableMac();
    void disableMac();
    void allocate();
    void transmit();
    void presentTxCompletion();
    void presentRx();
    void frameReceived(const std::vector<std::uint8_t>& frame);
    void transmitDone(std::uint32_t tag, bool acknowledged);
    void linkChanged();
    StationConfig stationConfig() const;

    // adapter_records.cpp
    CfgX200 factoryConfiguration() const;
    static std::vector<std::uint8_t> encapsulationDefaults();
    bool recordRead(std::uint16_t rid);
    std::uint16_t recordWrite(std::uint16_t rid);
    std::optional<std::vector<std::uint8_t>> buildRecord(std::uint16_t rid) const;
    std::vector<std::uint8_t> capabilities() const;
    std::vector<std::uint8_t> status() const;
    std::vector<std::uint8_t> configurationForRead() const;
    std::vector<std::uint8_t> statistics32(std::size_t bytes, bool delta) const;
    std::vector<std::uint8_t> statistics16(bool delta) const;
    std::array<std::uint32_t, kCounters32> liveCounters() const;
    std::vector<std::uint8_t> keyEntry(std::size_t index) const;
    std::vector<std::size_t> keyEntries() const;
    std::uint16_t storeKey(const std::vector<std::uint8_t>& image, bool persistent);
    WepKey effectiveKey(std::size_t slot) const;
    std::uint16_t transmitKey() const;
    // Counts a frame of at least an Ethernet header that the host sent or
    // received, at the radio's current transmit rate `rateNow`.
    void countFrame(std::span<const std::uint8_t> frame, bool transmitted, std::uint16_t rateNow);

    // adapter_bootloader.cpp
    void enterBootLoader();
    void bootCommandWritten(std::uint16_t value);
    void bootCharacter(std::uint16_t value);
    void bootPost(BootStage stage, std::uint16_t value, Micros after, std::function<void()> then);
    void bootSegmentEnd();
    void bootRestart();
    Micros bootDelay(Micros base) const;

    // --- Regions the machine calls ------------------------------------------------------
    struct Registers final : IoRegion {
        Impl* impl;
        std::uint8_t ioRead8(std::uint32_t o) override { return impl->read8(o); }
        std::uint16_t ioRead16(std::uint32_t o) override { return impl->read16(o); }
        void ioWrite8(std::uint32_t o, std::uint8_t v) override { impl->write8(o, v); }
        void ioWrite16(std::uint32_t o, std::uint16_t v) override { impl->write16(o, v); }
        void ioReadString16(std::uint32_t o, std::uint16_t* w, std::size_t n) override {
            impl->readString(o, w, n);
        }
        void ioWriteString16(std::uint32_t o, const std::uint16_t* w, std::size_t n) override {
            impl->writeString(o, w, n);
        }
    };
    struct SecondRange final : IoRegion {
        Impl* impl;
        std::uint8_t ioRead8(std::uint32_t o) override;
        std::uint16_t ioRead16(std::uint32_t o) override;
        void ioWrite8(std::uint32_t o, std::uint8_t v) override;
        void ioWrite16(std::uint32_t o, std::uint16_t v) override;
        std::array<std::uint8_t, reg::kSecondBlockBytes> bytes{};
    };
    struct Attribute final : MemRegion {
        Impl* impl;
        std::uint8_t memRead8(std::uint32_t o) override { return impl->attributeRead(o); }
        void memWrite8(std::uint32_t o, std::uint8_t v) override { impl->attributeWrite(o, v); }
    };
    struct Bridge final : MemRegion {
        Impl* impl;
        std::uint8_t memRead8(std::uint32_t o) override { return impl->bridgeRead(o); }
        void memWrite8(std::uint32_t o, std::uint8_t v) override { impl->bridgeWrite(o, v); }
    };
    struct CommonMemory final : MemRegion {
        Impl* impl;
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(reg::kAttributeBytes, 0);
        std::uint8_t memRead8(std::uint32_t o) override;
        void memWrite8(std::uint32_t o, std::uint8_t v) override;
    };
    struct Config final : PciFunction {
        Impl* impl;
        std::uint8_t configRead8(std::uint32_t o) override { return impl->pciRead(o); }
        void configWrite8(std::uint32_t o, std::uint8_t v) override { impl->pciWrite(o, v); }
    };

    Adapter& owner;
    Clock& clock;
    Machine& machine;
    AdapterProfile profile;
    AdapterResources resources;
    RadioPort& radio;
    std::optional<std::filesystem::path> statePath;
    // Why the state file could not be used, when it could not.
    std::optional<std::string> stateProblem;
    TimerSet timers;  // everything volatile the device has scheduled
    BootTiming bootTiming;

    DeviceState s;
    NvState nv;
    std::map<Fault, FaultSwitch> faults;
    std::deque<std::string> logLines;

    Registers registers;
    SecondRange secondRange;
    Attribute attribute;
    Bridge bridgeRegion;
    CommonMemory common;
    Config config;
    Machine::Claim ioClaim = Machine::kNoClaim;
    Machine::Claim secondClaim = Machine::kNoClaim;
    Machine::Claim attributeClaim = Machine::kNoClaim;
    Machine::Claim bridgeClaim = Machine::kNoClaim;
    Machine::Claim commonClaim = Machine::kNoClaim;
    Machine::Claim pciClaim = Machine::kNoClaim;
    Machine::Claim irqClaim = Machine::kNoClaim;
};

}  // namespace corvex::sim
