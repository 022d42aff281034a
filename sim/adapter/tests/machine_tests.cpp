/*
 * Exercises Machine's decoding of I/O ports, memory and PCI configuration space with three small
 * fake devices, and its shared level interrupt lines. Claims must not overlap or run past the port
 * space, unclaimed addresses read all ones, and a word access crossing a device edge splits into
 * byte cycles. Interrupt handlers run only when the clock runs due work, and a raise that is
 * withdrawn by then, or a machine destroyed by then, delivers nothing.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/clock/virtual_clock.h"
#include "sim/adapter/machine.h"

namespace corvex::sim {
namespace {

// Eight byte-wide ports that remember what was written.
struct Latch final : IoRegion {
    // Backing bytes are accessed with at(), so an offset the Machine wrongly routes here throws
    // instead of writing past the array.
    std::array<std::uint8_t, 8> bytes{};
    int stringReads = 0;
    std::uint8_t ioRead8(std::uint32_t o) override { return bytes.at(o); }
    std::uint16_t ioRead16(std::uint32_t o) override {
        return static_cast<std::uint16_t>(bytes.at(o) | (bytes.at(o + 1) << 8));
    }
    void ioWrite8(std::uint32_t o, std::uint8_t v) override { bytes.at(o) = v; }
    void ioWrite16(std::uint32_t o, std::uint16_t v) override {
        bytes.at(o) = v & 0xFF;
        bytes.at(o + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    // Counts calls so a string read can be shown to arrive as one call; the transfer itself is
    // left to IoRegion's default.
    void ioReadString16(std::uint32_t o, std::uint16_t* w, std::size_t n) override {
        ++stringReads;
        IoRegion::ioReadString16(o, w, n);
    }
};

struct Ram final : MemRegion {
    // Only byte accesses are overridden; the word accesses below go through whatever MemRegion
    // does for words.
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t memRead8(std::uint32_t o) override { return bytes.at(o); }
    void memWrite8(std::uint32_t o, std::uint8_t v) override { bytes.at(o) = v; }
};

struct ConfigSpace final : PciFunction {
    std::array<std::uint8_t, 256> bytes{};
    std::uint8_t configRead8(std::uint32_t o) override { return bytes.at(o); }
    void configWrite8(std::uint32_t o, std::uint8_t v) override { bytes.at(o) = v; }
};

TEST(Machine, UnclaimedSpaceReadsAllOnesAndClaimsDoNotOverlap) {
    VirtualClock clock;
    Machine m(clock);
    Latch a, b;
    EXPECT_EQ(m.read16(std::uint32_t{0x300}), 0xFFFF);
    EXPECT_EQ(m.read8(std::uint64_t{0xD0000}), 0xFF);
    // 0x300 claims 0x300 to 0x307; 0x304 and 0x2FC to 0x300 each overlap it, 0xFFFC + 8 runs past
    // 0xFFFF, and 0x308 is the first free adjacent range.
    ASSERT_NE(m.claimIo(0x300, 8, a), Machine::kNoClaim);
    EXPECT_EQ(m.claimIo(0x304, 8, b), Machine::kNoClaim);
    EXPECT_EQ(m.claimIo(0x2FC, 5, b), Machine::kNoClaim);
    EXPECT_EQ(m.claimIo(0xFFFC, 8, b), Machine::kNoClaim) << "past the end of the port space";
    EXPECT_NE(m.claimIo(0x308, 8, b), Machine::kNoClaim);

    // Little endian: 0xBEEF at 0x302 puts 0xEF at byte 2 and 0xBE at byte 3.
    m.write16(std::uint32_t{0x302}, 0xBEEF);
    EXPECT_EQ(a.bytes[2], 0xEF);
    EXPECT_EQ(a.bytes[3], 0xBE);
    // A word straddling two devices is two byte cycles.
    m.write16(std::uint32_t{0x307}, 0x1234);
    EXPECT_EQ(a.bytes[7], 0x34);
    EXPECT_EQ(b.bytes[0], 0x12);
    EXPECT_EQ(m.read16(std::uint32_t{0x307}), 0x1234);
    // Off the end of the last device, the high byte floats.
    EXPECT_EQ(m.read16(std::uint32_t{0x30F}), 0xFF00 | b.bytes[7]);
}

TEST(Machine, StringTransfersReachTheDeviceAsOneBlock) {
    VirtualClock clock;
    Machine m(clock);
    Latch a;
    m.claimIo(0x300, 8, a);
    std::array<std::uint16_t, 4> words{};
    // Four words from one device arrive as a single ioReadString16 call; from unclaimed ports each
    // word is 0xFFFF.
    m.readString16(0x300, words.data(), words.size());
    EXPECT_EQ(a.stringReads, 1);
    std::array<std::uint16_t, 3> none{};
    m.readString16(0x400, none.data(), none.size());
    EXPECT_EQ(none, (std::array<std::uint16_t, 3>{0xFFFF, 0xFFFF, 0xFFFF}));
}

TEST(Machine, ReleasedRangesStopDecoding) {
    VirtualClock clock;
    Machine m(clock);
    Ram ram;
    const auto claim = m.claimMemory(0xD0000, ram.bytes.size(), ram);
    m.write16(std::uint64_t{0xD0004}, 0x55AA);
    EXPECT_EQ(m.read16(std::uint64_t{0xD0004}), 0x55AA);
    // After release the RAM still holds 0x55AA but the address floats.
    m.release(claim);
    EXPECT_EQ(m.read16(std::uint64_t{0xD0004}), 0xFFFF);
    m.release(claim);  // twice is harmless
}

TEST(Machine, PciSlotsAnswerOnlyWhenFilled) {
    VirtualClock clock;
    Machine m(clock);
    ConfigSpace f;
    f.bytes[0] = 0x7A;
    f.bytes[1] = 0x1D;
    ASSERT_NE(m.claimPciSlot(0, 9, f), Machine::kNoClaim);
    // A filled slot cannot be claimed twice; slot 8 is empty, so nothing is read and the buffer is
    // filled with 0xFF.
    EXPECT_EQ(m.claimPciSlot(0, 9, f), Machine::kNoClaim);
    std::array<std::uint8_t, 4> id{};
    EXPECT_EQ(m.readConfig(0, 9, 0, id.data(), id.size()), 4u);
    EXPECT_EQ(id[0], 0x7A);
    EXPECT_EQ(m.readConfig(0, 8, 0, id.data(), id.size()), 0u);
    EXPECT_EQ(id, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    // Reads past the 256-byte space move only what exists.
    std::array<std::uint8_t, 8> tail{};
    // Offset 252 leaves 4 bytes of the 256; the other 4 are 0xFF.
    EXPECT_EQ(m.readConfig(0, 9, 252, tail.data(), tail.size()), 4u);
    EXPECT_EQ(tail[7], 0xFF);
}

TEST(Machine, SharedLevelInterruptRunsItsHandlerFromTheClock) {
    VirtualClock clock;
    Machine m(clock);
    int runs = 0;
    ASSERT_TRUE(m.connect(5, [&] { ++runs; }));
    EXPECT_FALSE(m.connect(5, [] {})) << "one handler per vector";
    // Two sources share vector 5; the line is high while either is.
    const auto a = m.claimIrq(5);
    const auto b = m.claimIrq(5);

    m.setIrq(a, true);
    EXPECT_TRUE(m.level(5));
    EXPECT_EQ(runs, 0) << "never inside the device access that raised the line";
    clock.runDue();
    EXPECT_EQ(runs, 1);

    // A second source on a high line is no new edge; the line stays up
    // until both sources drop.
    m.setIrq(b, true);
    m.setIrq(a, false);
    clock.runDue();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(m.level(5));
    m.setIrq(b, false);
    EXPECT_FALSE(m.level(5));

    // A pulse that is gone before the handler could run is not delivered.
    m.setIrq(a, true);
    m.setIrq(a, false);
    clock.runDue();
    EXPECT_EQ(runs, 1);

    // Releasing a raised source drops its part of the line.
    m.setIrq(a, true);
    m.release(a);
    EXPECT_FALSE(m.level(5));
}

TEST(Machine, DestroyingTheMachineCancelsPendingDeliveries) {
    VirtualClock clock;
    int runs = 0;
    {
        Machine m(clock);
        m.connect(3, [&] { ++runs; });
        // Destroying the Machine drops the delivery setIrq scheduled on the clock, so runDue
        // afterwards calls nothing.
        m.setIrq(m.claimIrq(3), true);
    }
    clock.runDue();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace corvex::sim
