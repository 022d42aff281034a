// The host interface's waits and transfers against an adapter that
// misbehaves on purpose: every wait ends within its budget, the interrupt mask
// comes back after every command, and transfers touch exactly what they move.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "contract/records_base.h"
#include "driver/globals.h"
#include "driver/hw/bap.h"
#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/testing/driver_rig.h"

namespace corvex::driver::testing {
namespace {

// The I/O base of the single plugged card; rig_.card(kIoBase) finds the driver's card by it.
constexpr std::uint32_t kIoBase = 0x0300;

// One PC Card brought up and running; the tests drive the host interface
// directly, as the driver's handlers do.
class HostInterface : public ::testing::Test {
  protected:
    void SetUp() override {
        adapter_ = &rig_.plug(sim::AdapterResources::pcCard(kIoBase));
        const auto id = rig_.start(rig_.install().at(0));
        ASSERT_EQ(rig_.state(id), ndishost::AdapterState::Running);
        card_ = rig_.card(kIoBase);
        ASSERT_NE(card_, nullptr);
        // 10000 µs of virtual time runs after start, before each test body.
        rig_.ndis().run(10000);
    }

    // Runs `step` and returns the virtual time it took, in µs.
    Micros timed(const std::function<void()>& step) {
        const Micros start = rig_.clock().now();
        step();
        return rig_.clock().now() - start;
    }

    // Reads the adapter's interrupt-enable register directly, without going through the driver.
    std::uint16_t intEn() const { return adapter_->peekRegister(X200_INTEN); }

    DriverRig rig_;
    sim::Adapter* adapter_ = nullptr;
    PCARD card_ = nullptr;
};

TEST_F(HostInterface, ACommandThatNeverCompletesFailsAndRestoresTheMask) {
    adapter_->setFault(sim::Fault::CommandNeverCompletes, {CMD_ENABLE, 0});
    bool enabled = true;
    const Micros took = timed([&] { enabled = cmdEnable(card_); });
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(card_->MacEnabled);
    // The wait uses its whole completion budget, and the upper bound allows up to two
    // previous-command waits on top of it.
    EXPECT_GE(took, kCompleteBudgetUs);
    EXPECT_LT(took, kCompleteBudgetUs + 2 * kPrevCmdControlUs);
    EXPECT_EQ(intEn(), kNormalIntMask);
    // A MaskTop of 0 means every mask pushed for the command was popped again.
    EXPECT_EQ(card_->MaskTop, 0u);

    // The next command cannot go while the hung one is outstanding: it fails
    // after its own budget, pushing and popping nothing.
    bool disabled = true;
    const Micros next = timed([&] { disabled = cmdDisable(card_); });
    EXPECT_FALSE(disabled);
    // The second command fails after the previous-command budget, within 100 µs more.
    EXPECT_GE(next, kPrevCmdControlUs);
    EXPECT_LT(next, kPrevCmdControlUs + 100);
    EXPECT_EQ(intEn(), kNormalIntMask);
    EXPECT_EQ(card_->MaskTop, 0u);
}

TEST_F(HostInterface, RecordAccessRestoresTheMaskOnEveryFailure) {
    struct Case {
        const char* name;
        std::function<void(sim::Adapter&)> fault;
        std::function<bool(PCARD)> operation;
    };
    // Each case installs one fault and runs one operation that must fail, with the interrupt mask
    // and the mask stack left as they were.
    const std::vector<Case> cases = {
        {"read never completes",
         [](sim::Adapter& a) {
             a.setFault(sim::Fault::RecordReadFails, {rid::kStatus, 1});
         },
         [](PCARD c) {
             UCHAR status[rid_size::kStatusDriver];
             return cmdStatusGet(c, status);
         }},
        {"read path error",
         [](sim::Adapter& a) {
             a.setFault(sim::Fault::BapError, {1, 0});
         },
         [](PCARD c) {
             UCHAR caps[rid_size::kCapabilitiesDriver];
             return cmdCapsGet(c, caps);
         }},
        {"write path error",
         [](sim::Adapter& a) {
             a.setFault(sim::Fault::BapError, {1, 0});
         },
         [](PCARD c) {
             // Only the first byte is set, to the record size; the rest are zero.
             UCHAR aps[rid_size::kApList] = {rid_size::kApList};
             return cmdAPsSet(c, aps, true);
         }},
        {"commit never completes",
         [](sim::Adapter& a) {
             a.setFault(sim::Fault::CommandNeverCompletes, {CMD_RID_WRITE, 0});
         },
         [](PCARD c) {
             UCHAR aps[rid_size::kApList] = {rid_size::kApList};
             return RidSetIgnoreMAC(c, rid::kApList, aps, rid_size::kApList);
         }},
        {"allocation refused", [](sim::Adapter& a) { a.setFault(sim::Fault::AllocationFails); },
         [](PCARD c) { return AllocNextFid(c) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(*adapter_);
        EXPECT_FALSE(c.operation(card_));
        EXPECT_EQ(intEn(), kNormalIntMask);
        EXPECT_EQ(card_->MaskTop, 0u);
        // Faults are cleared after each case so that every case runs with its own fault only.
        adapter_->clearFaults();
        // Let whatever hung be released before the next case.
        card_->CmdComplete = TRUE;
        rig_.ndis().run(2000);
    }
}

TEST_F(HostInterface, AFailedRecordReadHandsNoStaleBytesOut) {
    // The capabilities read fails at its buffer-path step, and the caller's buffer keeps its 0xAB
    // fill, so no partial bytes were copied into it.
    adapter_->setFault(sim::Fault::BapError, {1, 0});
    std::array<UCHAR, rid_size::kCapabilitiesDriver> caps;
    caps.fill(0xAB);
    EXPECT_FALSE(cmdCapsGet(card_, caps.data()));
    for (UCHAR b : caps) {
        ASSERT_EQ(b, 0xAB);
    }
}

TEST_F(HostInterface, AWriteThatCannotPositionReEnablesTheMac) {
    adapter_->setFault(sim::Fault::BapError, {1, 0});
    UCHAR aps[rid_size::kApList] = {rid_size::kApList};
    // Even though positioning fails, both the adapter and card_->MacEnabled report the MAC as
    // enabled afterwards.
    EXPECT_FALSE(cmdAPsSet(card_, aps, true));
    adapter_->clearFaults();
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_TRUE(card_->MacEnabled);
}

TEST_F(HostInterface, BufferAccessPathBudgets) {
    struct Case {
        const char* name;
        sim::Fault fault;
        bool positioned;
        Micros atLeast;
        Micros atMost;
    };
    const Case cases[] = {
        // No answer at all: counts as positioned once 3000 µs have passed.
        {"never done", sim::Fault::BapNeverDone, true, kBapGiveUpUs, kBapGiveUpUs + kBapStallUs},
        // Busy past 1000 µs fails.
        {"stuck busy", sim::Fault::BapStuckBusy, false, kBapBusyLimitUs,
         kBapBusyLimitUs + kBapStallUs},
        // An error fails at once.
        {"error", sim::Fault::BapError, false, kBapStallUs, kBapStallUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adapter_->setFault(c.fault, {1, 0});
        // positioned is seeded with the wrong answer, so a match proves BapSet returned the
        // expected value.
        bool positioned = !c.positioned;
        const Micros took =
            timed([&] { positioned = BapSet(card_, X200_SELECT1, rid::kConfiguration, 0); });
        EXPECT_EQ(positioned, c.positioned);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        adapter_->clearFaults();
    }
    // A healthy path is positioned at the first look.
    EXPECT_EQ(timed([&] { EXPECT_TRUE(BapSet(card_, X200_SELECT1, FidArray[0], 0)); }),
              kBapStallUs);
}

TEST_F(HostInterface, AStuckCommandRegisterIsReleasedEvery200Microseconds) {
    // Stuck for 150 µs: the release at 200 µs hands the command over again.
    adapter_->setFault(sim::Fault::CommandStuckBusy);
    // The command is written while the register is stuck, so its busy bit reads as set.
    X200WriteWord(card_, X200_COMMAND, CMD_DISABLE);
    ASSERT_NE(X200ReadWord(card_, X200_COMMAND) & CMD_BUSY, 0);
    // The fault clears at 150 µs, before the first release at kUnstickEveryUs, so the wait ends
    // after that release and before a second one; CmdComplete starts FALSE so the check below sees
    // WaitBusy set it.
    rig_.clock().schedule(150, [this] { adapter_->clearFault(sim::Fault::CommandStuckBusy); });
    card_->CmdComplete = FALSE;
    bool free = false;
    Micros took = timed([&] { free = WaitBusy(card_); });
    EXPECT_TRUE(free);
    EXPECT_GT(took, kUnstickEveryUs);
    EXPECT_LT(took, 2 * kUnstickEveryUs);
    EXPECT_TRUE(card_->CmdComplete);
    // The disable that went through is given its completion budget to finish before the second
    // half of the test.
    rig_.ndis().run(kCompleteBudgetUs);

    // Stuck for good: the wait gives up after its budget.
    adapter_->setFault(sim::Fault::CommandStuckBusy);
    X200WriteWord(card_, X200_COMMAND, CMD_DISABLE);
    took = timed([&] { free = WaitBusy(card_); });
    EXPECT_FALSE(free);
    // The elapsed time equals the budget exactly, so the wait gives up neither early nor late.
    EXPECT_EQ(took, kWaitBusyBudgetUs);
    adapter_->clearFaults();
}

TEST_F(HostInterface, PoppingAnEmptyStackEnablesEveryEvent) {
    ASSERT_EQ(card_->MaskTop, 0u);
    // With nothing pushed, popping writes 0xFFFF, and InitInterrupts then puts kNormalIntMask
    // back.
    PopMask(card_);
    EXPECT_EQ(intEn(), 0xFFFF);
    InitInterrupts(card_);
    EXPECT_EQ(intEn(), kNormalIntMask);
}

TEST_F(HostInterface, AFullStackRefusesTheCommandAndKeepsTheMask) {
    // With the stack at full depth, the command wait refuses instead of pushing past
    // kSavedMaskDepth; MaskTop is reset afterwards so the fixture ends with an empty stack.
    card_->MaskTop = kSavedMaskDepth;
    EXPECT_FALSE(WaitLastCmd(card_, kPrevCmdControlUs));
    EXPECT_EQ(intEn(), kNormalIntMask);
    EXPECT_EQ(card_->MaskTop, kSavedMaskDepth);
    card_->MaskTop = 0;
}

TEST_F(HostInterface, OddRecordLengthsMoveExactlyTheBytesAsked) {
    const std::vector<std::uint8_t> caps = adapter_->peekRecord(rid::kCapabilities);
    std::array<UCHAR, 128> buffer;
    buffer.fill(0xAB);
    // 127 is odd, so the read must stop mid-word: bytes 0..126 match the record, and buffer[127]
    // keeps 0xAB.
    ASSERT_TRUE(RidGet(card_, rid::kCapabilities, buffer.data(), 127));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 127, caps.begin()));
    EXPECT_EQ(buffer[127], 0xAB);

    // An odd write sends a last word whose high byte is zero.
    UCHAR aps[rid_size::kApList + 1];
    std::fill(std::begin(aps), std::end(aps), 0x77);
    aps[0] = rid_size::kApList;
    aps[1] = 0;
    // Length 25 is odd: bytes 0..24 go out, and the record's byte 25 reads back as zero from the
    // high half of the last word.
    ASSERT_TRUE(RidSetIgnoreMAC(card_, rid::kApList, aps, 25));
    const std::vector<std::uint8_t> written = adapter_->peekRecord(rid::kApList);
    ASSERT_EQ(written.size(), rid_size::kApList);
    EXPECT_EQ(written[24], 0x77);
    EXPECT_EQ(written[25], 0x00);
}

TEST_F(HostInterface, RegisterRunsKeepTheBytesAroundThem) {
    UCHAR in[3] = {0x12, 0x34, 0x56};
    X200WriteWord(card_, X200_SWSUPPORT1, 0xBEEF);
    // Bytes pack little-endian into words, so SWSUPPORT0 becomes 0x3412, and SWSUPPORT1 keeps its
    // high byte 0xBE and takes 0x56 in its low byte.
    ASSERT_TRUE(X200WriteBytes(card_, in, X200_SWSUPPORT0, 3));
    EXPECT_EQ(adapter_->peekRegister(X200_SWSUPPORT0), 0x3412);
    EXPECT_EQ(adapter_->peekRegister(X200_SWSUPPORT1), 0xBE56);
    UCHAR out[3] = {};
    ASSERT_TRUE(X200ReadBytes(card_, out, X200_SWSUPPORT0, 3));
    EXPECT_EQ(std::vector<UCHAR>(out, out + 3), std::vector<UCHAR>(in, in + 3));

    // A run that would leave the register block moves nothing.
    UCHAR big[8] = {};
    // Both runs would cross the end of the register block, so each returns false.
    EXPECT_FALSE(X200ReadBytes(card_, big, X200_AUXDATA, 4));
    EXPECT_FALSE(X200WriteBytes(card_, big, 0x40, 2));
    X200WriteWord(card_, X200_SWSUPPORT0, 0);
    X200WriteWord(card_, X200_SWSUPPORT1, 0);
}

TEST_F(HostInterface, AuxiliaryRunsAtOddAddressesKeepTheirNeighbours) {
    // At the odd address 0x1001 the five-byte run starts and ends mid-word, and the bytes at
    // 0x1000 and 0x1006 must come out unchanged.
    const ULONG at = 0x1001;  // past the boot block, which is read-only
    const UCHAR before = adapter_->peekAux(at - 1);
    const UCHAR after = adapter_->peekAux(at + 5);
    const UCHAR data[5] = {1, 2, 3, 4, 5};
    X200WriteAuxBytes(card_, data, at, 5);
    EXPECT_EQ(adapter_->peekAux(at - 1), before);
    EXPECT_EQ(adapter_->peekAux(at + 5), after);
    for (ULONG i = 0; i < 5; ++i) {
        EXPECT_EQ(adapter_->peekAux(at + i), data[i]) << i;
    }
    UCHAR back[5] = {};
    X200ReadAuxBytes(card_, back, at, 5);
    EXPECT_EQ(std::vector<UCHAR>(back, back + 5), std::vector<UCHAR>(data, data + 5));
    // A word read at the even address 0x1000 pairs the untouched low byte with data[0] as its high
    // byte.
    EXPECT_EQ(X200ReadAuxWord(card_, at - 1), static_cast<USHORT>(before | (data[0] << 8)));
}

// Every command arms the watchdog, a record command with its parameter as
// much as a parameterless one; its completion clears it.
TEST_F(HostInterface, EveryCommandArmsTheWatchdog) {
    // The watchdog is zeroed first, so the 1 seen after WriteCommand comes from that call.
    card_->CmdWatchdog = 0;
    card_->CurrentCommand = CMD_RID_READ;
    // A record read passes its record id as the command parameter, and LastCommand takes
    // CMD_RID_READ from CurrentCommand.
    WriteCommand(card_, rid::kStatus);
    EXPECT_EQ(card_->CmdWatchdog, 1u);
    EXPECT_EQ(card_->LastCommand, CMD_RID_READ);
    ASSERT_TRUE(WaitComplete(card_, kCompleteBudgetUs));
    EXPECT_EQ(card_->CmdWatchdog, 0u);

    card_->CurrentCommand = CMD_ENABLE;
    WriteCommand(card_);
    EXPECT_EQ(card_->CmdWatchdog, 1u);
    ASSERT_TRUE(WaitComplete(card_, kCompleteBudgetUs));
    EXPECT_EQ(card_->CmdWatchdog, 0u) << "completion clears it";
}

TEST_F(HostInterface, TheNonVolatileStoreSavesAndReloads) {
    UCHAR config[rid_size::kConfiguration];
    ASSERT_TRUE(cmdConfigGet(card_, config));
    // Offset 0x66 holds the channel as a little-endian 16-bit value: 6 goes to the store, 9 is
    // then set only on the running adapter, and the reload must give back 6.
    storeLe16(config + 0x66, 6);  // channel
    ASSERT_TRUE(EEWriteConfig(card_, config));
    // Saving to the store leaves the MAC enabled.
    EXPECT_TRUE(adapter_->macEnabled());
    storeLe16(config + 0x66, 9);
    ASSERT_TRUE(cmdConfigSet(card_, config, true));
    UCHAR reloaded[rid_size::kConfiguration];
    ASSERT_TRUE(EEReadConfig(card_, reloaded));
    EXPECT_EQ(loadLe16(reloaded + 0x66), 6);
    EXPECT_EQ(intEn(), kNormalIntMask);
}

}  // namespace
}  // namespace corvex::driver::testing
