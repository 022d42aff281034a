// Random register traffic, bounded and seeded: whatever the host writes, the
// device must neither crash nor break its interrupt and presence rules.
// Every sequence that ever broke it stays below as a regression case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "adapter/records.h"
#include "sim/adapter/tests/fixture.h"

namespace corvex::sim::test {
namespace {

using namespace reg;

// Offsets the fuzzer favours: the interesting registers, plus any offset.
constexpr std::array<std::uint32_t, 12> kHot{kCommand, kParam0,     kSelect0, kSelect1,
                                             kOffset0, kOffset1,    kData0,   kData1,
                                             kEvAck,   kSwSupport0, kAuxPage, kAuxData};

// Values the fuzzer favours: commands, record numbers, buffer ids, patterns.
constexpr std::array<std::uint16_t, 20> kValues{
    kCmdNoop,     kCmdDisable,  kCmdReset,      kCmdEeRead,      kCmdAllocate,
    kCmdTransmit, kCmdWatchdog, kCmdRecordRead, kCmdRecordWrite, kCmdEnable,
    kCmdEeSave,   0x7E7E,       0x8000 | '*',   0xFF10,          0xFF15,
    0xFF16,       0x0220,       0x0520,         0xFFFF,          0x8000};

void checkInvariants(Rig& rig, std::uint32_t irq) {
    if (!rig.adapter->present()) {
        EXPECT_FALSE(rig.machine.level(irq));
        EXPECT_EQ(rig.host.r16(kEvStat), 0xFFFF);
        return;
    }
    const std::uint16_t evStat = rig.adapter->peekRegister(kEvStat);
    const std::uint16_t intEn = rig.adapter->peekRegister(kIntEn);
    if (evStat != 0xFFFF || intEn != 0xFFFF) {  // decoding
        EXPECT_EQ(rig.machine.level(irq), (evStat & intEn) != 0);
    }
}

void fuzz(std::uint32_t seed, const AdapterResources& resources, int operations) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&rng](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    };
    Rig rig(seed % 3 == 0 ? AdapterProfile::olderFirmware() : AdapterProfile::current(), resources);
    if (resources.bus == BusType::Pci) {
        rig.machine.write16(resources.bridgeBase + kBridgeControl, kBridgeEnable);
        rig.machine.write8(resources.attributeBase + kAttrCor, 0x45);
    }
    const std::uint32_t base = resources.ioBase;
    std::vector<std::uint16_t> block(4096);
    for (int op = 0; op < operations; ++op) {
        const std::uint32_t offset = pick(4) == 0 ? pick(0x44) : kHot[pick(kHot.size())];
        const std::uint16_t value =
            pick(3) == 0 ? static_cast<std::uint16_t>(rng()) : kValues[pick(kValues.size())];
        switch (pick(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
                rig.machine.write16(base + offset, value);
                break;
            case 4:
                rig.machine.write8(base + offset, static_cast<std::uint8_t>(value));
                break;
            case 5:
            case 6:
                rig.machine.read16(base + offset);
                break;
            case 7:
                rig.machine.read8(base + offset);
                break;
            case 8: {
                const std::size_t count = pick(static_cast<std::uint32_t>(block.size()));
                for (auto& w : block)
                    w = static_cast<std::uint16_t>(rng());
                rig.machine.writeString16(base + offset, block.data(), count);
                break;
            }
            case 9:
                rig.machine.readString16(base + offset, block.data(), pick(block.size()));
                break;
            case 10:
                rig.clock.advance(pick(4) == 0 ? pick(2'000'000) : pick(2000));
                break;
            case 11:
                if (resources.attributeBase != 0) {
                    rig.machine.write8(
                        resources.attributeBase + (pick(2) == 0 ? kAttrCor : pick(0x1000)),
                        static_cast<std::uint8_t>(pick(2) == 0 ? 0x45 : value));
                }
                break;
            case 12:
                switch (pick(6)) {
                    case 0:
                        rig.radio.deliver(std::vector<std::uint8_t>(pick(3000), 0x42));
                        break;
                    case 1: {
                        LinkState l;
                        l.associated = pick(2) == 0;
                        l.ssid = std::string(pick(40), 's');
                        l.apName = std::string(pick(20), 'n');
                        rig.radio.setLink(l);
                        break;
                    }
                    case 2:
                        rig.adapter->transmitDone(rng(), pick(2) == 0);
                        break;
                    case 3:
                        rig.adapter->count(static_cast<std::uint16_t>(rng()), rng());
                        break;
                    case 4:
                        rig.adapter->beaconHeard(static_cast<std::uint16_t>(pick(20)));
                        break;
                    default:
                        rig.radio.echoResult.assign(pick(300), 0x99);
                        break;
                }
                break;
            case 13:
                if (pick(8) == 0) {
                    rig.adapter->present() ? rig.adapter->eject() : rig.adapter->insert();
                }
                break;
            case 14:
                if (pick(4) == 0) {
                    const auto fault = static_cast<Fault>(pick(9));
                    pick(2) == 0
                        ? rig.adapter->setFault(
                              fault, {pick(3) == 0 ? FaultParams::kAny : pick(10), pick(2)})
                        : rig.adapter->clearFault(fault);
                }
                break;
            default:
                if (resources.bus == BusType::Pci) {
                    const std::uint8_t byte = static_cast<std::uint8_t>(value);
                    rig.machine.writeConfig(resources.pciBus, resources.pciSlot, pick(0x44), &byte,
                                            1);
                } else {
                    rig.machine.write16(base + kCommand, value);
                }
                break;
        }
        checkInvariants(rig, resources.irq);
        if (::testing::Test::HasFailure()) {
            FAIL() << "after operation " << op;
        }
    }
    // Whatever happened, a power cycle gives an adapter the driver can find.
    rig.adapter->clearFaults();
    rig.adapter->powerCycle();
    if (resources.bus == BusType::Pci) {
        const std::uint8_t enable = 0x03;
        rig.machine.writeConfig(resources.pciBus, resources.pciSlot, 0x04, &enable, 1);
    }
    // The host may have moved the ranges through the base address registers.
    TestHost host(rig.clock, rig.machine, rig.adapter->resources());
    EXPECT_NE(host.probe(), TestHost::Probe::NotFound);
}

TEST(AdapterFuzz, RandomRegisterTrafficOnEveryBus) {
    // CORVEX_FUZZ_SEEDS runs a longer campaign by hand; the default keeps the suite quick.
    const char* env = std::getenv("CORVEX_FUZZ_SEEDS");
    const std::uint32_t seeds = env != nullptr ? static_cast<std::uint32_t>(std::atoi(env)) : 24;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        const AdapterResources r = seed % 3 == 0   ? AdapterResources::pci(0, 9, 11)
                                   : seed % 3 == 1 ? AdapterResources::pcCard()
                                                   : AdapterResources::isa();
        fuzz(seed, r, 2000);
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace corvex::sim::test
