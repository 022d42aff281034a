// The host interface itself: probe on each bus, registers, interrupt line,
// card presence, auxiliary memory, attribute memory and PCI space.
#include <gtest/gtest.h>

#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

// Each bus is given its own ports and interrupt; the probe must find firmware on all three.
TEST(AdapterInterface, ProbeFindsTheAdapterOnEveryBus) {
    for (const AdapterResources& r :
         {AdapterResources::pcCard(0x300, 5), AdapterResources::isa(0x280, 10),
          AdapterResources::pci(0, 9, 11)}) {
        AdapterRig rig(AdapterProfile::current(), r);
        EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware)
            << "bus " << static_cast<int>(r.bus);
        // The probe's byte writes land in Param2 as one word.
        EXPECT_EQ(rig.host.r16(kParam2), 0x2000);
    }
}

TEST(AdapterInterface, PciAdapterAnswersOnlyAfterBridgeAndConfigurationOption) {
    const auto r = AdapterResources::pci(0, 9, 11);
    AdapterRig rig(AdapterProfile::current(), r);
    // Until the bridge control register is enabled and the configuration option register written,
    // the registers float to 0xFFFF; 0x45 is the same value the soft reset test writes back.
    EXPECT_EQ(rig.host.r16(kIntEn), 0xFFFF) << "bridge closed: nothing answers";
    rig.machine.write16(r.bridgeBase + kBridgeControl, kBridgeEnable);
    EXPECT_EQ(rig.host.r16(kIntEn), 0xFFFF) << "function not configured yet";
    rig.machine.write8(r.attributeBase + kAttrCor, 0x45);
    EXPECT_EQ(rig.host.r16(kIntEn), 0x0000);

    // PC Card and ISA boards need neither.
    AdapterRig card;
    EXPECT_EQ(card.host.r16(kIntEn), 0x0000);
}

TEST(AdapterInterface, PciConfigurationSpaceDescribesTheRanges) {
    const auto r = AdapterResources::pci(0, 9, 11);
    AdapterRig rig(AdapterProfile::current(), r);
    std::array<std::uint8_t, 64> c{};
    ASSERT_EQ(rig.machine.readConfig(0, 9, 0, c.data(), c.size()), c.size());
    auto u32 = [&c](std::size_t at) { return loadLe32(c, at); };
    EXPECT_EQ(u32(0x00), 0x73001D7Au);
    EXPECT_EQ(u32(0x10), r.bridgeBase);
    EXPECT_EQ(u32(0x14), r.secondIoBase | 1);
    EXPECT_EQ(u32(0x18), r.ioBase | 1);
    EXPECT_EQ(u32(0x20), r.attributeBase);
    EXPECT_EQ(c[0x3C], 11);

    // Sizing: all ones written, the size mask read back, the base restored.
    const std::uint32_t ones = 0xFFFFFFFF;
    // Worked number: 0xFFFFFFC1 keeps bit 0 as the I/O flag and clears bits 1 to 5, so the size is
    // ~0xFFFFFFC0 + 1 = 0x40, 64 bytes; the base is written back before probing again.
    rig.machine.writeConfig(0, 9, 0x18, &ones, 4);
    std::uint32_t mask = 0;
    rig.machine.readConfig(0, 9, 0x18, &mask, 4);
    EXPECT_EQ(mask, 0xFFFFFFC1u) << "64 bytes of I/O";
    const std::uint32_t base = r.ioBase | 1;
    rig.machine.writeConfig(0, 9, 0x18, &base, 4);
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);

    // Moving the register block moves what decodes.
    const std::uint32_t moved = 0xC001;
    // 0xC001 is port 0xC000 with the I/O flag; the adapter's resources follow it, the old base
    // floats and the new one holds what is written.
    rig.machine.writeConfig(0, 9, 0x18, &moved, 4);
    EXPECT_EQ(rig.adapter->resources().ioBase, 0xC000u);
    EXPECT_EQ(rig.machine.read16(r.ioBase + kParam0), 0xFFFF);
    rig.machine.write16(std::uint32_t{0xC000 + kParam0}, 0x1234);
    EXPECT_EQ(rig.machine.read16(std::uint32_t{0xC000 + kParam0}), 0x1234);
}

// The line is high only while a pending event is also enabled; the handler on vector 5 runs from
// the clock, not inside the register write.
TEST(AdapterInterface, InterruptLineIsPendingEventsAndEnableMask) {
    AdapterRig rig;
    int handled = 0;
    rig.machine.connect(5, [&] { ++handled; });
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_FALSE(rig.machine.level(5));

    // The mask is cleared first so the no-op's completion event is pending but cannot raise the
    // line.
    rig.host.w16(kIntEn, 0);
    rig.host.w16(kCommand, kCmdNoop);
    rig.clock.advance(1000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvCmd, 0);
    EXPECT_FALSE(rig.machine.level(5)) << "pending but masked";

    // 0x0097 includes the command event bit, since enabling it alone raises the line.
    rig.host.w16(kIntEn, 0x0097);
    EXPECT_TRUE(rig.machine.level(5)) << "recomputed when the mask changes";
    EXPECT_TRUE(rig.adapter->interruptLine());
    rig.clock.runDue();
    EXPECT_EQ(handled, 1);

    // Acknowledging clears the pending bit and the line drops at once.
    rig.host.w16(kEvAck, kEvCmd);
    EXPECT_FALSE(rig.machine.level(5)) << "recomputed on acknowledge";
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0);
}

TEST(AdapterInterface, EjectedCardReadsAllOnesAndInsertGivesAPowerOnAdapter) {
    AdapterRig rig;
    rig.bringUp();
    rig.host.w16(kIntEn, 0x0097);
    rig.host.w16(kCommand, kCmdNoop);
    rig.clock.advance(1000);
    ASSERT_TRUE(rig.machine.level(5));

    // Eject drops the line and the radio, and every register offset plus the attribute COR float
    // high; time and writes while out change nothing, and insert brings back power-on registers
    // with the MAC off.
    rig.adapter->eject();
    EXPECT_FALSE(rig.adapter->present());
    EXPECT_FALSE(rig.machine.level(5));
    EXPECT_FALSE(rig.radio.enabled) << "the MAC left its cell";
    for (std::uint32_t offset = 0; offset < kBlockBytes; offset += 2) {
        EXPECT_EQ(rig.host.r16(offset), 0xFFFF) << "offset " << offset;
    }
    EXPECT_EQ(rig.host.attr8(kAttrCor), 0xFF);
    rig.host.w16(kParam0, 0x1234);  // goes nowhere
    rig.clock.advance(10'000'000);

    rig.adapter->insert();
    EXPECT_EQ(rig.host.r16(kIntEn), 0x0000) << "power-on state";
    EXPECT_EQ(rig.host.r16(kParam0), 0x0000);
    EXPECT_FALSE(rig.adapter->macEnabled());
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
}

TEST(AdapterInterface, UnknownAndReadOnlyAccessesChangeNothing) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // The status word is taken first so the ignored writes to the command status, event status and
    // receive FID registers can be compared against it.
    const std::uint16_t status = rig.host.r16(kCommandStatus);
    rig.host.w16(kCommandStatus, 0x5555);
    rig.host.w16(kEvStat, 0xFFFF);
    rig.host.w16(kRxFid, 0x1234);
    EXPECT_EQ(rig.host.r16(kCommandStatus), status);
    EXPECT_EQ(rig.host.r16(kEvStat), 0);
    EXPECT_EQ(rig.host.r16(kRxFid), 0);
    // 0x300 is the default PC Card port base; an odd word address floats.
    EXPECT_EQ(rig.machine.read16(std::uint32_t{0x300 + 0x11}), 0xFFFF) << "unaligned";
    // Only a 16-bit write issues a command, so no event appears even after the clock runs.
    rig.host.w8(kCommand, 0x02);  // a byte cannot issue a command
    rig.clock.advance(10'000);
    EXPECT_EQ(rig.host.r16(kEvStat), 0);
    // The refused accesses above are expected to leave at least four log entries.
    EXPECT_GE(rig.adapter->log().size(), 4u);
}

TEST(AdapterInterface, AuxiliaryMemoryHoldsSignatureProcessorAndBootBlockText) {
    AdapterProfile profile;
    profile.hardwareRevision = 3;
    profile.processorType = '0';
    profile.bootBlockText = "1.14b";
    AdapterRig rig(profile);
    // Reading the data register steps the offset: the word at offset 0 is 0, the next at offset 2
    // is 0x55A3, whose low byte 0xA3 is 0xA0 with hardware revision 3.
    rig.host.w16(kAuxPage, 0);
    rig.host.w16(kAuxOffset, 0);
    EXPECT_EQ(rig.host.r16(kAuxData), 0x0000);
    EXPECT_EQ(rig.host.r16(kAuxData), 0x55A3);
    EXPECT_EQ(rig.adapter->peekAux(0x58), '0');
    // The boot block text sits one character per even byte from 0x70A, ended by a zero byte or by
    // 0x720.
    std::string text;
    for (std::uint32_t at = 0x70A; at < 0x720 && rig.adapter->peekAux(at) != 0; at += 2) {
        text.push_back(static_cast<char>(rig.adapter->peekAux(at)));
    }
    EXPECT_EQ(text, "1.14b");
}

TEST(AdapterInterface, AuxiliaryOffsetCarriesIntoThePage) {
    AdapterRig rig;
    // One page set, then 300 words: across two page boundaries.
    rig.host.w16(kAuxPage, 0x0100);
    rig.host.w16(kAuxOffset, 0x0070);
    std::vector<std::uint16_t> out(300);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint16_t>(0xA000 + i);
    }
    rig.machine.writeString16(0x300 + kAuxData, out.data(), out.size());
    // Pages are 128 bytes and each word moves 2: 0x70 + 600 = 712 = 5 * 128 + 72, so the page ends
    // at 0x105 and the offset at 72.
    EXPECT_EQ(rig.host.r16(kAuxPage), 0x0100 + (0x70 + 600) / 128);
    EXPECT_EQ(rig.host.r16(kAuxOffset), (0x70 + 600) % 128);

    rig.host.w16(kAuxPage, 0x0100);
    rig.host.w16(kAuxOffset, 0x0070);
    std::vector<std::uint16_t> in(300);
    rig.machine.readString16(0x300 + kAuxData, in.data(), in.size());
    EXPECT_EQ(in, out);
    // Page 0x100 starts at 0x8000; the last word 0xA12B is stored low byte first, so its address
    // holds 0x2B.
    const std::uint32_t address = 0x8000 + 0x70 + 2 * 299;
    EXPECT_EQ(rig.adapter->peekAux(address), (0xA000 + 299) & 0xFF);

    // The offset register keeps inside its page; beyond the memory nothing answers.
    rig.host.w16(kAuxOffset, 0x0081);
    // Writing 0x81 reads back as 0, not 1; page 0x400 lies past the memory, so data reads float
    // and writes land nowhere, leaving address 0 unchanged.
    EXPECT_EQ(rig.host.r16(kAuxOffset), 0x0000);
    rig.host.w16(kAuxPage, 0x0400);
    EXPECT_EQ(rig.host.r16(kAuxData), 0xFFFF);
    rig.host.w16(kAuxPage, 0x0400);
    rig.host.w16(kAuxOffset, 0);
    rig.host.w16(kAuxData, 0x1234);  // ignored, no wrap into page 0
    EXPECT_EQ(rig.adapter->peekAux(0), 0x00);

    // The boot block data at 0x000-0x7FF is not writable.
    rig.host.w16(kAuxPage, 0);
    rig.host.w16(kAuxOffset, 0x02);
    rig.host.w16(kAuxData, 0x0000);
    // Byte 2 keeps 0xA0 with the profile's hardware revision despite the zero written.
    EXPECT_EQ(rig.adapter->peekAux(2), 0xA0 | AdapterProfile{}.hardwareRevision);
}

TEST(AdapterInterface, AttributeMemoryCarriesTheCardInformationAndResetRegister) {
    AdapterRig rig;
    // Walk the tuples to the configuration tuple the card services read.
    std::uint32_t at = 0;
    // Tuples lie on even attribute addresses: code, link at +2, body bytes at every other address
    // from +4, so the next tuple starts at 4 + 2 * length; 0xFF ends the chain and the guard caps
    // the walk at 20 tuples.
    std::vector<std::uint8_t> config, entry;
    for (int guard = 0; guard < 20; ++guard) {
        const std::uint8_t code = rig.host.attr8(at);
        if (code == 0xFF) {
            break;
        }
        const std::uint8_t length = rig.host.attr8(at + 2);
        std::vector<std::uint8_t> body;
        for (std::uint32_t i = 0; i < length; ++i) {
            body.push_back(rig.host.attr8(at + 4 + 2 * i));
        }
        if (code == 0x1A)
            config = body;
        if (code == 0x1B)
            entry = body;
        at += 4 + 2u * length;
    }
    // In the configuration tuple (0x1A) bytes 2 and 3 give the register base 0x3E0; the low six
    // bits of the entry tuple's (0x1B) first byte give configuration index 5.
    ASSERT_GE(config.size(), 4u);
    EXPECT_EQ(loadLe16(config, 2), 0x3E0);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry[0] & 0x3F, 5);

    // Soft reset through the Configuration Option Register.
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // Param0 is written first so the 0xFFFF afterwards shows the block held in reset, not a
    // cleared register.
    rig.host.w16(kParam0, 0x4242);
    rig.host.attrW8(kAttrCor, kCorSoftReset);
    EXPECT_EQ(rig.host.r16(kParam0), 0xFFFF) << "held in reset";
    rig.clock.advance(50'000);
    // Reset is released, time given, then the option value written again and read back before
    // probing.
    rig.host.attrW8(kAttrCor, 0x00);
    rig.clock.advance(700'000);
    rig.host.attrW8(kAttrCor, 0x45);
    EXPECT_EQ(rig.host.attr8(kAttrCor), 0x45);
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
}

TEST(AdapterInterface, ResourcesThatDoNotFitAreRefusedWithoutClaimingAnything) {
    VirtualClock clock;
    Machine machine(clock);
    ScriptedRadio radio(clock);
    // Each Adapter built inside an EXPECT is a temporary, so an accepted one releases its claims
    // at the end of that statement.
    Adapter first(clock, machine, AdapterProfile::current(), AdapterResources::pcCard(0x300),
                  radio);
    ScriptedRadio radio2(clock);
    // Same attribute window, different ports: refused, and the ports stay free.
    EXPECT_THROW(
        Adapter(clock, machine, AdapterProfile::current(), AdapterResources::pcCard(0x340), radio2),
        std::invalid_argument);
    // The refused adapter left port 0x340 unclaimed.
    EXPECT_EQ(machine.read16(std::uint32_t{0x340 + kIntEn}), 0xFFFF);
    auto isa = AdapterResources::isa(0x340);
    // With its attribute window at 0xD8000 the ISA board is refused too, while the same ports with
    // default ISA resources are accepted, so the window is what collides.
    isa.attributeBase = 0xD8000;
    EXPECT_THROW(Adapter(clock, machine, AdapterProfile::current(), isa, radio2),
                 std::invalid_argument);
    EXPECT_NO_THROW(
        Adapter(clock, machine, AdapterProfile::current(), AdapterResources::isa(0x340), radio2));
}

}  // namespace
}  // namespace corvex::sim::testing
