// Construction, power, card presence, faults and inspection of the simulated
// adapter.
#include <fmt/format.h>

#include <stdexcept>

#include "platform/posix/safe_file.h"
#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

// ---- Presets ---------------------------------------------------------------------

AdapterResources AdapterResources::pcCard(std::uint32_t ioBase, std::uint32_t irq,
                                          std::uint64_t attributeBase) {
    AdapterResources r;
    r.bus = BusType::Pcmcia;
    r.ioBase = ioBase;
    r.irq = irq;
    r.attributeBase = attributeBase;
    return r;
}

AdapterResources AdapterResources::isa(std::uint32_t ioBase, std::uint32_t irq) {
    AdapterResources r;
    r.bus = BusType::Isa;
    r.ioBase = ioBase;
    r.irq = irq;
    // Must stay 0, since checkResources rejects an ISA adapter with an attribute window.
    r.attributeBase = 0;
    return r;
}

AdapterResources AdapterResources::pci(std::uint32_t bus, std::uint32_t slot, std::uint32_t irq) {
    AdapterResources r;
    r.bus = BusType::Pci;
    r.pciBus = bus;
    r.pciSlot = slot;
    r.irq = irq;
    // The index is kept to 0..255, so the highest ioBase is 0xE000 + 255 * 0x80 = 0xFF80. Example:
    // bus 0, slot 9 gives index 9, ioBase 0xE480, second range 0xE4C0, bridge 0xFEB24000, common
    // memory 0xFEB25000 and attribute memory 0xFEB26000.
    const std::uint32_t index = (bus * 32 + slot) & 0xFF;
    r.ioBase = 0xE000 + index * 0x80;
    r.secondIoBase = r.ioBase + 0x40;
    r.bridgeBase = 0xFEB00000ull + std::uint64_t{index} * 0x4000;
    r.commonMemoryBase = r.bridgeBase + 0x1000;
    r.attributeBase = r.bridgeBase + 0x2000;
    return r;
}

AdapterProfile AdapterProfile::current() {
    return AdapterProfile{};
}

AdapterProfile AdapterProfile::olderFirmware() {
    AdapterProfile p;
    p.firmwareVersion = "3.80";
    p.hardwareCaps = 0x0005;  // CCK, WEP at all rates; older radio
    p.softwareCaps = 0x0000;
    p.bootBlockVersion = 0x0110;
    p.hardwareLevel = 2;
    p.signalTable = false;
    p.processorType = '\xFF';  // boot block too old to tell
    p.bootBlockText = "1.10";
    return p;
}

AdapterProfile AdapterProfile::shortCapabilities() {
    AdapterProfile p;
    // Only the length differs from current(); the constructor accepts just 128 or 130.
    p.capabilitiesLength = 128;
    return p;
}

// ---- Construction ----------------------------------------------------------------

namespace {

// Accepts a block only if ioBase + reg::kBlockBytes stays within the 0x10000-port space. A PC Card
// gets no further check, so an attribute base of 0 is allowed; claimResources then claims no
// attribute window.
void checkResources(const AdapterResources& r) {
    if (r.ioBase > 0x10000 - reg::kBlockBytes) {
        throw std::invalid_argument(
            fmt::format("I/O base 0x{:X} lies outside the port space", r.ioBase));
    }
    switch (r.bus) {
        case BusType::Isa:
            if (r.attributeBase != 0) {
                throw std::invalid_argument("an ISA adapter has no attribute memory window");
            }
            break;
        case BusType::Pcmcia:
            break;
        case BusType::Pci:
            // A zero base counts as missing. The pci() preset never leaves one at zero, since
            // bridgeBase is at least 0xFEB00000 and the other three are derived from it or from
            // 0xE000.
            if (r.bridgeBase == 0 || r.attributeBase == 0 || r.commonMemoryBase == 0 ||
                r.secondIoBase == 0) {
                throw std::invalid_argument(
                    "a PCI adapter needs its bridge window, common memory, attribute memory "
                    "and second I/O range");
            }
            if (r.pciSlot >= 32 || r.pciBus >= 256) {
                throw std::invalid_argument(
                    fmt::format("PCI slot {}:{} does not exist", r.pciBus, r.pciSlot));
            }
            break;
    }
}

}  // namespace

// Only validates and loads non-volatile state; nothing is claimed here. Adapter's constructor
// claims afterwards, so a profile or resource error throws with the machine untouched.
Adapter::Impl::Impl(Adapter& owner, Clock& clock, Machine& machine, AdapterProfile profile,
                    AdapterResources resources, RadioPort& radio,
                    std::optional<std::filesystem::path> path)
    : owner(owner),
      clock(clock),
      machine(machine),
      profile(std::move(profile)),
      resources(resources),
      radio(radio),
      statePath(std::move(path)),
      timers(clock) {
    // Each decoded region gets a back-pointer so its accesses reach this Impl.
    registers.impl = this;
    secondRange.impl = this;
    attribute.impl = this;
    bridgeRegion.impl = this;
    common.impl = this;
    config.impl = this;

    // Uses this->profile because the parameter of the same name has already been moved from.
    if (this->profile.manufacturer.size() > 31 || this->profile.firmwareVersion.size() > 8 ||
        this->profile.bootBlockText.size() > 11) {
        throw std::invalid_argument(
            "adapter profile texts too long (manufacturer 31, firmware version 8, boot block "
            "text 11 characters at most)");
    }
    if (this->profile.capabilitiesLength != 128 && this->profile.capabilitiesLength != 130) {
        throw std::invalid_argument("capabilities record length must be 128 or 130");
    }
    checkResources(resources);

    // Non-volatile state: as the factory made it, unless a state file says otherwise.
    nv.cfg = bytesOf(factoryConfiguration());
    nv.ssid = bytesOf(SsidList{});
    nv.aps = bytesOf(ApList{});
    nv.firmwareVersion = this->profile.firmwareVersion;
    if (statePath) {
        std::string error;
        // A failed load with an empty error is treated as nothing to load: the factory state stays
        // and no stateProblem is recorded.
        if (auto loaded = loadNvState(*statePath, error)) {
            nv = std::move(*loaded);
        } else if (!error.empty()) {
            // The damaged file is kept for a person to look at, and the next
            // save does not overwrite it.
            std::filesystem::path kept;
            // moveAside returns a problem text on failure; on success it fills `kept` with the new
            // name, which the message reports.
            if (auto problem = posix::moveAside(*statePath, kDamagedSuffix, kept)) {
                error += "; it could not be kept aside (" + *problem + ")";
            } else {
                error += "; kept as " + kept.string();
            }
            stateProblem = error + "; the adapter starts from the factory state";
            log(*stateProblem);
        }
    }
}

Adapter::Impl::~Impl() {
    // Scheduled callbacks are cancelled before the claims go, so none runs against a half-released
    // adapter.
    timers.cancelAll();
    releaseResources();
}

void Adapter::Impl::claimResources() {
    const auto& r = resources;
    // Any failed claim first releases everything claimed so far, so the adapter ends up holding
    // either all its ranges or none.
    auto fail = [this](const std::string& what) {
        releaseResources();
        throw std::invalid_argument(what + " is already taken");
    };
    ioClaim = machine.claimIo(r.ioBase, reg::kBlockBytes, registers);
    if (ioClaim == Machine::kNoClaim) {
        fail(fmt::format("I/O range 0x{:X}-0x{:X}", r.ioBase, r.ioBase + reg::kBlockBytes - 1));
    }
    // No attribute window is claimed when its base is 0, as for ISA.
    if (r.attributeBase != 0) {
        attributeClaim = machine.claimMemory(r.attributeBase, reg::kAttributeBytes, attribute);
        if (attributeClaim == Machine::kNoClaim) {
            fail(fmt::format("attribute memory window at 0x{:X}", r.attributeBase));
        }
    }
    if (r.bus == BusType::Pci) {
        secondClaim = machine.claimIo(r.secondIoBase, reg::kSecondBlockBytes, secondRange);
        if (secondClaim == Machine::kNoClaim) {
            fail(fmt::format("I/O range 0x{:X}", r.secondIoBase));
        }
        bridgeClaim = machine.claimMemory(r.bridgeBase, reg::kBridgeBytes, bridgeRegion);
        if (bridgeClaim == Machine::kNoClaim) {
            fail(fmt::format("bridge window at 0x{:X}", r.bridgeBase));
        }
        commonClaim = machine.claimMemory(r.commonMemoryBase, reg::kAttributeBytes, common);
        if (commonClaim == Machine::kNoClaim) {
            fail(fmt::format("common memory window at 0x{:X}", r.commonMemoryBase));
        }
        pciClaim = machine.claimPciSlot(r.pciBus, r.pciSlot, config);
        if (pciClaim == Machine::kNoClaim) {
            fail(fmt::format("PCI slot {}:{}", r.pciBus, r.pciSlot));
        }
        // The configuration space is built only once every PCI range and the slot are held.
        buildPciConfig();
    }
    // The interrupt's result is not compared with kNoClaim, so a taken interrupt does not make
    // this throw.
    irqClaim = machine.claimIrq(r.irq);
}

void Adapter::Impl::releaseResources() {
    // Each claim is reset to kNoClaim after release, so calling this again, from the destructor or
    // placeCard, releases nothing twice.
    for (Machine::Claim* c : {&irqClaim, &pciClaim, &commonClaim, &bridgeClaim, &secondClaim,
                              &attributeClaim, &ioClaim}) {
        if (*c != Machine::kNoClaim) {
            machine.release(*c);
            *c = Machine::kNoClaim;
        }
    }
}

// ---- Power ------------------------------------------------------------------------

void Adapter::Impl::resetVolatile(bool powerLoss) {
    timers.cancelAll();
    if (s.macEnabled) {
        radio.disable();
    }
    DeviceState fresh;
    // powerLoss false is a firmware restart, as from the COR soft reset. It keeps host-latched
    // registers, attribute memory and bridge state. A power loss starts from a default
    // DeviceState.
    if (!powerLoss) {
        // A firmware restart keeps what the host latched into the registers
        // and what lives outside the MAC processor.
        fresh.present = s.present;
        std::copy(std::begin(s.param), std::end(s.param), std::begin(fresh.param));
        std::copy(std::begin(s.swSupport), std::end(s.swSupport), std::begin(fresh.swSupport));
        fresh.intEn = s.intEn;
        fresh.auxPage = s.auxPage;
        fresh.auxOffset = s.auxOffset;
        fresh.command = s.command;
        fresh.attribute = s.attribute;
        fresh.bridge = s.bridge;
        fresh.pciConfig = s.pciConfig;
    } else {
        // The PCI configuration space is kept in both cases.
        fresh.pciConfig = s.pciConfig;  // configuration space belongs to the slot
    }
    s = std::move(fresh);
    s.powerOnAt = clock.now();
    // The working configuration, SSID and AP lists and persistent keys are reloaded from
    // non-volatile state. The configuration in effect starts equal to the stored one.
    s.cfg = nv.cfg;
    s.ssid = nv.ssid;
    s.aps = nv.aps;
    s.inEffect = s.cfg;
    s.driverName.assign(18, 0);
    s.driverName[0] = 18;
    s.encapsulation = encapsulationDefaults();
    s.echoRequest = bytesOf(EchoTestRequest{});
    s.keys.persistent = nv.keys;
    s.keys.persistentTxKey = nv.txKey;
    // The attribute memory is rebuilt only after a power loss; a soft reset keeps the copy made
    // above. The aux memory is rebuilt in both cases.
    if (powerLoss) {
        buildAttributeMemory();
    }
    buildAux();
}

void Adapter::Impl::powerOn() {
    resetVolatile(true);
    // Set after resetVolatile, which starts from a default state.
    s.present = true;
    if (nv.firmwareValid) {
        s.mode = Mode::Firmware;
        s.booting = true;
        // Valid firmware boots after kBootUs. startFirmware then gets no completed command, so no
        // command event is raised.
        timers.after(kBootUs, [this] { startFirmware(std::nullopt); });
    } else {
        // Nothing valid in flash: the boot loader keeps the adapter.
        s.mode = Mode::BootLoader;
        s.boot = BootState::Idle;
    }
    updateIrq();
}

// Volatile state is not cleared here; the next powerOn does that. Clearing `present` alone makes
// the card absent.
void Adapter::Impl::powerOff() {
    timers.cancelAll();
    if (s.macEnabled) {
        radio.disable();
        s.macEnabled = false;
    }
    s.present = false;
    updateIrq();
}

void Adapter::Impl::startFirmware(std::optional<std::uint16_t> completedCommand) {
    s.booting = false;
    s.mode = Mode::Firmware;
    s.boot = BootState::Idle;
    if (completedCommand) {
        // A command that finished the boot, such as a restart, reports its status code through the
        // command event.
        s.commandStatus = *completedCommand & reg::kStatusCodeMask;
        raise(reg::kEvCmd);
    }
    // A command the host issued while booting is accepted kCommandAcceptUs after the firmware
    // starts.
    if (s.commandBusy) {
        timers.after(kCommandAcceptUs, [this] { takeCommand(); });
    }
}

// ---- Faults and log -----------------------------------------------------------------

bool Adapter::Impl::fault(Fault f, std::uint32_t subject) const {
    auto it = faults.find(f);
    if (it == faults.end() || !it->second.on) {
        return false;
    }
    return it->second.params.a == FaultParams::kAny || it->second.params.a == subject;
}

const FaultSwitch& Adapter::Impl::faultSwitch(Fault f) const {
    // A shared default switch lets an absent fault still be returned by reference.
    static const FaultSwitch kOff{};
    auto it = faults.find(f);
    return it == faults.end() ? kOff : it->second;
}

void Adapter::Impl::log(std::string message) {
    // Keeps at most kLogLines messages by dropping the oldest first.
    if (logLines.size() >= kLogLines) {
        logLines.pop_front();
    }
    logLines.push_back(std::move(message));
}

// Does nothing without a state path. A failed save is only logged.
void Adapter::Impl::saveNv() {
    if (!statePath) {
        return;
    }
    std::string error;
    if (!saveNvState(*statePath, nv, error)) {
        log(error);
    }
}

// ---- Adapter ------------------------------------------------------------------------

Adapter::Adapter(Clock& clock, Machine& machine, AdapterProfile profile, AdapterResources resources,
                 RadioPort& radio, std::optional<std::filesystem::path> statePath)
    : impl_(std::make_unique<Impl>(*this, clock, machine, std::move(profile), resources, radio,
                                   std::move(statePath))) {
    // Claims first, then attaches the radio, then powers on. If a claim throws, the Impl it
    // already built is destroyed and nothing stays claimed.
    impl_->claimResources();
    radio.attach(this);
    impl_->powerOn();
}

Adapter::~Adapter() {
    impl_->timers.cancelAll();
    if (impl_->s.macEnabled) {
        impl_->radio.disable();
    }
    // Detaching stops the radio from calling into an adapter being destroyed. The claims are
    // released when impl_ is destroyed.
    impl_->radio.attach(nullptr);
}

// Ejecting an absent card, or inserting a present one, does nothing.
void Adapter::eject() {
    if (impl_->s.present) {
        impl_->powerOff();
    }
}

void Adapter::insert() {
    if (!impl_->s.present) {
        impl_->powerOn();
    }
}

std::optional<std::string> Adapter::placeCard(std::uint32_t ioBase, std::uint32_t irq,
                                              std::optional<std::uint64_t> attributeBase) {
    Impl& m = *impl_;
    // Only a PC Card socket can move; other buses get an error text and keep their resources.
    if (m.resources.bus != BusType::Pcmcia) {
        return std::string("only a PC Card's socket can be configured");
    }
    const AdapterResources before = m.resources;
    AdapterResources wanted = before;
    wanted.ioBase = ioBase;
    wanted.irq = irq;
    if (attributeBase) {
        wanted.attributeBase = *attributeBase;
    }
    // The card's own claims are given back first, so that it may move within
    // its own ranges; another device's claims stay in the way.
    m.releaseResources();
    // claimResources does not refuse a taken interrupt, so the interrupt is checked here. If
    // taken, the unchanged resources are claimed again.
    if (m.machine.irqClaimed(wanted.irq)) {
        m.claimResources();
        return fmt::format("interrupt {} is already taken", wanted.irq);
    }
    m.resources = wanted;
    try {
        m.claimResources();
    } catch (const std::invalid_argument& e) {
        m.resources = before;
        m.claimResources();
        return std::string(e.what());
    }
    // The interrupt line is updated to follow the new interrupt number.
    m.updateIrq();
    return std::nullopt;
}

bool Adapter::present() const {
    return impl_->s.present;
}

// On an ejected card only the insert takes effect.
void Adapter::powerCycle() {
    eject();
    insert();
}

void Adapter::setFault(Fault fault, FaultParams params) {
    // Replaces any earlier parameters for the same fault and switches it on.
    impl_->faults[fault] = FaultSwitch{true, params};
}

void Adapter::clearFault(Fault fault) {
    impl_->faults.erase(fault);
}

void Adapter::clearFaults() {
    impl_->faults.clear();
}

const AdapterProfile& Adapter::profile() const {
    return impl_->profile;
}

const AdapterResources& Adapter::resources() const {
    return impl_->resources;
}

bool Adapter::interruptLine() const {
    // True only when the interrupt is claimed, the machine's line for it is high, the card is
    // present and an event is both pending and enabled. Example: evStat 0x0010 with intEn 0x0000
    // gives false.
    return impl_->irqClaim != Machine::kNoClaim && impl_->machine.level(impl_->resources.irq) &&
           impl_->s.present && (impl_->s.evStat & impl_->s.intEn) != 0;
}

bool Adapter::inBootLoader() const {
    return impl_->s.present && impl_->s.mode == Mode::BootLoader;
}

bool Adapter::macEnabled() const {
    return impl_->s.present && impl_->s.macEnabled;
}

std::string Adapter::installedFirmware() const {
    return impl_->nv.firmwareValid ? impl_->nv.firmwareVersion : std::string();
}

std::uint16_t Adapter::peekRegister(std::uint32_t offset) const {
    return impl_->peek(offset);
}

std::vector<std::uint8_t> Adapter::peekRecord(std::uint16_t rid) const {
    // Gives an empty image while the card is absent or in the boot loader, and for a record
    // buildRecord does not produce.
    if (!impl_->s.present || impl_->s.mode != Mode::Firmware) {
        return {};
    }
    return impl_->buildRecord(rid).value_or(std::vector<std::uint8_t>{});
}

std::uint8_t Adapter::peekAux(std::uint32_t address) const {
    // An address past the aux memory reads 0xFF, as does an attribute offset past its window
    // below.
    return address < reg::kAuxBytes ? impl_->s.aux[address] : 0xFF;
}

std::uint8_t Adapter::peekAttribute(std::uint32_t offset) const {
    return offset < reg::kAttributeBytes ? impl_->s.attribute[offset] : 0xFF;
}

std::uint32_t Adapter::counter(std::uint16_t statsOffset) const {
    // A record offset maps to index (offset - 4) / 4, so 0x04 is counter 0 and 0x0C is counter 2.
    // Offsets below 4, not a multiple of 4, or past kCounters32 read 0.
    if (statsOffset < 4 || statsOffset % 4 != 0 ||
        static_cast<std::size_t>(statsOffset - 4) / 4 >= kCounters32) {
        return 0;
    }
    return impl_->liveCounters()[(statsOffset - 4) / 4];
}

std::optional<std::string> Adapter::stateProblem() const {
    return impl_->stateProblem;
}

std::vector<std::string> Adapter::log() const {
    return {impl_->logLines.begin(), impl_->logLines.end()};
}

void Adapter::linkChanged() {
    impl_->linkChanged();
}

void Adapter::frameReceived(const std::vector<std::uint8_t>& frame) {
    impl_->frameReceived(frame);
}

void Adapter::transmitDone(std::uint32_t tag, bool acknowledged) {
    impl_->transmitDone(tag, acknowledged);
}

void Adapter::count(std::uint16_t statsOffset, std::uint32_t amount) {
    Impl& d = *impl_;
    // Uses the same offset mapping as counter(); counts for an absent card or a bad offset are
    // dropped.
    if (!d.s.present || statsOffset < 4 || statsOffset % 4 != 0 ||
        static_cast<std::size_t>(statsOffset - 4) / 4 >= kCounters32) {
        return;
    }
    d.s.counters[(statsOffset - 4) / 4] += amount;
}

void Adapter::beaconHeard(std::uint16_t channel) {
    Impl& d = *impl_;
    // Channels are numbered from 1, so channel 1 uses slot 0. Each beacon also counts as a carrier
    // heard on that channel.
    if (!d.s.present || channel < 1 || std::size_t{channel} > kChannels) {
        return;
    }
    ++d.s.beacons[channel - 1];
    ++d.s.carriers[channel - 1];
}

}  // namespace corvex::sim
