/*
 * Drives one adapter with host and radio traffic drawn from a ChoiceSource and checks the
 * interrupt rules between steps. The constructor builds a private clock, machine, scripted radio
 * and adapter, so runs share no state. Callers alternate step and violation, then call recover
 * once at the end: step changes the simulated world, and violation only reads it. Every decision
 * comes from the source, so the same seed or the same input bytes replay the same run.
 */
#include "sim/adapter/testing/register_fuzz.h"

#include <fmt/format.h>

namespace corvex::sim::testing {

using namespace reg;

namespace {

// Offsets the fuzzer favours: the interesting registers.
constexpr std::array<std::uint32_t, 12> kHot{kCommand, kParam0,     kSelect0, kSelect1,
                                             kOffset0, kOffset1,    kData0,   kData1,
                                             kEvAck,   kSwSupport0, kAuxPage, kAuxData};

// Values the fuzzer favours: commands, record numbers, buffer ids, patterns.
constexpr std::array<std::uint16_t, 20> kValues{kCmdNoop,
                                                kCmdDisable,
                                                kCmdReset,
                                                kCmdEeRead,
                                                kCmdAllocate,
                                                kCmdTransmit,
                                                kCmdWatchdog,
                                                kCmdRecordRead,
                                                kCmdRecordWrite,
                                                kCmdEnable,
                                                kCmdEeSave,
                                                0x7E7E,
                                                0x8000 | '*',
                                                rid::kConfiguration,
                                                rid::kFirstWepKey,
                                                rid::kNextWepKey,
                                                0x0220,
                                                0x0520,
                                                0xFFFF,
                                                0x8000};

}  // namespace

RegisterFuzz::RegisterFuzz(const AdapterProfile& profile, const AdapterResources& resources)
    : resources_(resources),
      adapter_(std::make_unique<Adapter>(clock_, machine_, profile, resources, radio_)) {
    // Enables the bridge and writes the configuration option register before any traffic, as the
    // probe does, so the first steps reach the adapter's registers.
    if (resources_.bus == BusType::Pci) {
        machine_.write16(resources_.bridgeBase + kBridgeControl, kBridgeEnable);
        machine_.write8(resources_.attributeBase + kAttrCor, 0x45);
    }
}

void RegisterFuzz::step(ChoiceSource& c) {
    // The I/O base is read from the adapter on every step rather than taken from resources_,
    // because configuration writes in the default case can move it.
    const std::uint32_t base = adapter_->resources().ioBase;
    // One offset in four is any byte offset below 0x44, unaligned ones included. The rest are hot
    // registers.
    const std::uint32_t offset = c.below(4) == 0 ? c.below(0x44) : kHot[c.below(kHot.size())];
    const std::uint16_t value =
        c.below(3) == 0 ? static_cast<std::uint16_t>(c.next()) : kValues[c.below(kValues.size())];
    // A sixteen-way draw. Draws 0 to 3 make word writes a quarter of all steps, 5 and 6 make word
    // reads an eighth, and only draw 15 reaches the default.
    switch (c.below(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
            machine_.write16(base + offset, value);
            break;
        case 4:
            machine_.write8(base + offset, static_cast<std::uint8_t>(value));
            break;
        case 5:
        case 6:
            machine_.read16(base + offset);
            break;
        case 7:
            machine_.read8(base + offset);
            break;
        case 8: {
            // below(4096) yields 0 to 4095 words, so an empty string write is a possible draw.
            const std::size_t count = c.below(static_cast<std::uint32_t>(block_.size()));
            for (std::size_t i = 0; i < count; ++i) {
                block_[i] = static_cast<std::uint16_t>(c.next());
            }
            machine_.writeString16(base + offset, block_.data(), count);
            break;
        }
        case 9:
            machine_.readString16(base + offset, block_.data(),
                                  c.below(static_cast<std::uint32_t>(block_.size())));
            break;
        case 10:
            // One advance in four draws below 2,000,000 and the rest below 2,000. This mixes long
            // waits, which let time-outs expire, with short gaps.
            clock_.advance(c.below(4) == 0 ? c.below(2'000'000) : c.below(2000));
            break;
        case 11: {
            const std::uint64_t attribute = adapter_->resources().attributeBase;
            // Skipped when there is no attribute base. Offset and value are drawn separately: half
            // the writes hit the COR, and half write 0x45, the byte the constructor uses.
            if (attribute != 0) {
                machine_.write8(attribute + (c.below(2) == 0 ? kAttrCor : c.below(0x1000)),
                                static_cast<std::uint8_t>(c.below(2) == 0 ? 0x45 : value));
            }
            break;
        }
        case 12:
            switch (c.below(6)) {
                case 0:
                    radio_.deliver(std::vector<std::uint8_t>(c.below(3000), 0x42));
                    break;
                case 1: {
                    // setLink only takes effect while the radio is enabled, so many of these links
                    // are dropped.
                    LinkState l;
                    l.associated = c.below(2) == 0;
                    l.ssid = std::string(c.below(40), 's');
                    l.apName = std::string(c.below(20), 'n');
                    l.rawStrength = static_cast<std::uint16_t>(c.next());
                    radio_.setLink(l);
                    break;
                }
                case 2:
                    // These calls bypass the radio, so the adapter also sees completions, counters
                    // and beacons that no traffic of its own caused.
                    adapter_->transmitDone(c.next(), c.below(2) == 0);
                    break;
                case 3:
                    adapter_->count(static_cast<std::uint16_t>(c.next()), c.next());
                    break;
                case 4:
                    adapter_->beaconHeard(static_cast<std::uint16_t>(c.below(20)));
                    break;
                default:
                    radio_.echoResult.assign(c.below(300), 0x99);
                    break;
            }
            break;
        case 13:
            if (c.below(8) == 0) {
                adapter_->present() ? adapter_->eject() : adapter_->insert();
            }
            break;
        case 14:
            if (c.below(4) == 0) {
                // Picks a Fault value from 0 to 8. Half the time it sets that fault, with a first
                // parameter that is kAny one time in three and otherwise below 10; the other half
                // it clears it.
                const auto fault = static_cast<Fault>(c.below(9));
                if (c.below(2) == 0) {
                    adapter_->setFault(
                        fault, {c.below(3) == 0 ? FaultParams::kAny : c.below(10), c.below(2)});
                } else {
                    adapter_->clearFault(fault);
                }
            }
            break;
        default:
            if (resources_.bus == BusType::Pci) {
                const auto byte = static_cast<std::uint8_t>(value);
                machine_.writeConfig(resources_.pciBus, resources_.pciSlot, c.below(0x44), &byte,
                                     1);
            } else {
                machine_.write16(base + kCommand, value);
            }
            break;
    }
}

std::string RegisterFuzz::violation() const {
    const std::uint32_t irq = resources_.irq;
    if (!adapter_->present()) {
        if (machine_.level(irq)) {
            return "interrupt line high with the card out";
        }
        if (adapter_->peekRegister(kEvStat) != 0xFFFF) {
            return "register answered with the card out";
        }
        return {};
    }
    const std::uint16_t evStat = adapter_->peekRegister(kEvStat);
    const std::uint16_t intEn = adapter_->peekRegister(kIntEn);
    // With the card in, the line must be high exactly when some event bit is both set and enabled,
    // unless both registers read 0xFFFF. For example, EvStat 0x0010 with IntEn 0x0030 needs the
    // line high, and with IntEn 0x0020 it needs the line low.
    if ((evStat != 0xFFFF || intEn != 0xFFFF) && machine_.level(irq) != ((evStat & intEn) != 0)) {
        return fmt::format("interrupt line {} with EvStat 0x{:04X} and IntEn 0x{:04X}",
                           machine_.level(irq) ? "high" : "low", evStat, intEn);
    }
    return {};
}

std::string RegisterFuzz::recover() {
    adapter_->clearFaults();
    adapter_->powerCycle();
    // Offset 0x04 is the PCI command register. Writing 0x03 sets its I/O and memory space enables,
    // which a random configuration write in step may have cleared.
    if (resources_.bus == BusType::Pci) {
        const std::uint8_t enable = 0x03;
        machine_.writeConfig(resources_.pciBus, resources_.pciSlot, 0x04, &enable, 1);
    }
    // The host may have moved the ranges through the base address registers.
    RegisterHost host(clock_, machine_, adapter_->resources());
    return host.probe() == RegisterHost::Probe::NotFound ? "adapter not found after a power cycle"
                                                         : std::string();
}

}  // namespace corvex::sim::testing
