// Faults switched on per adapter, as the driver's tests will use them.
#include <gtest/gtest.h>

#include "contract/records.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

// Limited to kCmdEnable, the fault makes enable time out and leaves the MAC off, while disable
// still completes after the recovery below and returns its own code.
TEST(AdapterFaults, CommandNeverCompletesHitsOnlyItsCommand) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.adapter->setFault(Fault::CommandNeverCompletes, {kCmdEnable});
    EXPECT_FALSE(rig.host.command(kCmdEnable, std::nullopt, 1'000'000));
    EXPECT_FALSE(rig.adapter->macEnabled()) << "its effect never happens either";
    // Recovery used here before the next command: the watchdog code is written straight into the
    // command register, given clock time, and its completion event acknowledged.
    rig.host.w16(kCommand, kCmdWatchdog);
    rig.clock.advance(100);
    rig.host.w16(kEvAck, kEvCmd);
    EXPECT_EQ(rig.host.command(kCmdDisable), kCmdDisable);

    // With no parameters the fault covers every command, so even a no-op times out; clearing all
    // faults and repeating the watchdog write lets the next no-op return 0.
    rig.adapter->setFault(Fault::CommandNeverCompletes);  // every command
    EXPECT_FALSE(rig.host.command(kCmdNoop, std::nullopt, 100'000));
    rig.adapter->clearFaults();
    rig.host.w16(kCommand, kCmdWatchdog);
    rig.clock.advance(100);
    EXPECT_EQ(rig.host.command(kCmdNoop), 0);
}

TEST(AdapterFaults, CommandStuckBusyIsReleasedOnlyByTheClearBusyEvent) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.adapter->setFault(Fault::CommandStuckBusy);
    rig.host.w16(kCommand, kCmdEnable);
    rig.clock.advance(200'000);
    // The busy bit stays set with the code beside it however long the clock runs.
    EXPECT_EQ(rig.host.r16(kCommand), kCommandBusy | kCmdEnable);
    // Clear-busy drops the command: the bit clears, the code stays readable
    // (the driver writes it back), and nothing was done.
    rig.host.w16(kEvAck, kEvClearBusy);
    EXPECT_EQ(rig.host.r16(kCommand), kCmdEnable);
    rig.clock.advance(10'000);
    EXPECT_FALSE(rig.adapter->macEnabled());
    // The fault is cleared before the code read back from the register is written again, and that
    // second issue does enable the MAC.
    rig.adapter->clearFault(Fault::CommandStuckBusy);
    rig.host.w16(kCommand, rig.host.r16(kCommand));
    rig.clock.advance(10'000);
    EXPECT_TRUE(rig.adapter->macEnabled());
}

TEST(AdapterFaults, BufferAccessPathFaultsShowInTheOffsetRegister) {
    struct Case {
        Fault fault;
        std::uint16_t status;
    };
    // Each case gets a fresh rig; the fault parameter 1 limits it to path 1, which is why path 0
    // still positions.
    for (const Case& c : {Case{Fault::BapStuckBusy, kBapBusy}, Case{Fault::BapError, kBapError},
                          Case{Fault::BapNeverDone, 0}}) {
        AdapterRig rig;
        ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
        // The record read loads the capabilities record so the path has something to point at.
        ASSERT_TRUE(rig.host.command(kCmdRecordRead, rid::kCapabilities));
        rig.adapter->setFault(c.fault, {1});
        rig.host.w16(kSelect1, rid::kCapabilities);
        rig.host.w16(kOffset1, 0);
        rig.clock.advance(3000);
        // Masking with 0xE000 keeps the top status bits: busy, error, or neither for BapNeverDone,
        // which still never positions.
        EXPECT_EQ(rig.host.r16(kOffset1) & 0xE000, c.status);
        EXPECT_FALSE(rig.host.bapSet(1, rid::kCapabilities, 0));
        // The other path works.
        EXPECT_TRUE(rig.host.bapSet(0, rid::kCapabilities, 0));
    }
    // Without faults: unknown ids and offsets beyond the buffer are errors.
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // An id not loaded by a record read fails; after loading, offset 0x1000 lies beyond the record
    // and sets the error bit.
    EXPECT_FALSE(rig.host.bapSet(1, 0x4321, 0));
    ASSERT_TRUE(rig.host.command(kCmdRecordRead, rid::kCapabilities));
    EXPECT_FALSE(rig.host.bapSet(1, rid::kCapabilities, 0x1000));
    EXPECT_EQ(rig.host.r16(kOffset1) & kBapError, kBapError);
    EXPECT_EQ(rig.host.r16(kData1), 0xFFFF) << "no data through an unpositioned path";
}

TEST(AdapterFaults, FailingAllocationGivesAnErrorResultAndNoEvent) {
    AdapterRig rig;
    rig.bringUp();
    rig.adapter->setFault(Fault::AllocationFails);
    // The allocate command itself completes, with 0x020A as its result, but no allocation event
    // follows, so host.allocate() fails until the fault is cleared.
    EXPECT_EQ(rig.host.command(kCmdAllocate, 0x0836), 0x020A);
    rig.clock.advance(10'000);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvAlloc, 0);
    EXPECT_FALSE(rig.host.allocate());
    rig.adapter->clearFault(Fault::AllocationFails);
    EXPECT_TRUE(rig.host.allocate());
}

TEST(AdapterFaults, FailingRecordReadErrorsOrNeverCompletes) {
    AdapterRig rig;
    rig.bringUp();
    // The second parameter picks the failure: with 0 only the read of kStatus completes with
    // status 0x0121; with 1 and kAny every record read hangs past the limit.
    rig.adapter->setFault(Fault::RecordReadFails, {rid::kStatus, 0});
    EXPECT_EQ(rig.host.command(kCmdRecordRead, rid::kStatus), 0x0121);
    EXPECT_FALSE(rig.host.bapSet(1, rid::kStatus, 0)) << "no record behind the path";
    EXPECT_TRUE(rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
        << "other records still read";

    rig.adapter->setFault(Fault::RecordReadFails, {FaultParams::kAny, 1});
    EXPECT_FALSE(rig.host.command(kCmdRecordRead, rid::kConfiguration, 1'000'000));
}

TEST(AdapterFaults, FaultsOutliveACardSwapUntilCleared) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    // The fault survives powerCycle, so the probe's no-op hangs and nothing is found; clearing
    // faults does not release the command already hung, only another power cycle does.
    rig.adapter->setFault(Fault::CommandNeverCompletes, {kCmdNoop});
    rig.adapter->powerCycle();
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::NotFound);
    rig.adapter->clearFaults();
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::NotFound) << "the hung no-op still hangs";
    rig.adapter->powerCycle();
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
}

}  // namespace
}  // namespace corvex::sim::testing
