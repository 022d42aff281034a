// The boot loader dialogue and the flash, from the host's side.
#include <gtest/gtest.h>

#include "contract/firmware_image.h"
#include "contract/records.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

std::vector<std::uint8_t> image(const std::string& version, std::uint16_t requiredLevel = 1) {
    fw::ImageSpec spec;
    spec.version = version;
    spec.requiredLevel = requiredLevel;
    // Dereferences the result of buildImage, so every spec used here must build.
    return *fw::buildImage(spec);
}

std::string runningVersion(AdapterRig& rig) {
    const auto caps = rig.host.readRecord(rid::kCapabilities, rid_size::kCapabilities);
    return caps ? recordFrom<CapsRecord>(*caps).firmwareVersion() : std::string("<none>");
}

// Starts from 4.25, the version the default profile runs.
TEST(AdapterBootLoader, GoodImageIsProgrammedAndStarted) {
    AdapterRig rig;
    rig.bringUp();
    ASSERT_EQ(runningVersion(rig), "4.25");
    int failed = 0;
    ASSERT_TRUE(rig.host.flash(image("5.02"), &failed)) << "step " << failed;
    // The new firmware announces that it runs, as after a soft reset.
    EXPECT_TRUE(
        rig.host.waitFor([&] { return (rig.host.r16(kEvStat) & kEvCmd) != 0; }, 1'000'000, 1000));
    // The driver waits about a second, then brings the adapter up again.
    rig.clock.sleep(1010);
    EXPECT_FALSE(rig.adapter->inBootLoader());
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_EQ(runningVersion(rig), "5.02");
    EXPECT_EQ(rig.adapter->installedFirmware(), "5.02");
    // A power cycle keeps the new version, so the image was stored and not only started.
    rig.adapter->powerCycle();
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_EQ(runningVersion(rig), "5.02");
}

TEST(AdapterBootLoader, BadImageLeavesTheAdapterInItsBootLoader) {
    AdapterRig rig;
    rig.bringUp();
    auto bad = image("5.02");
    // Flipping one byte corrupts the image while the dialogue still completes, since flash stops
    // after the carriage return that follows 'g'.
    bad[40000] ^= 0xFF;
    int failed = 0;
    ASSERT_TRUE(rig.host.flash(bad, &failed)) << "the dialogue itself runs to the end";
    rig.clock.sleep(1010);
    EXPECT_TRUE(rig.adapter->inBootLoader());
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::BootLoader);
    EXPECT_EQ(rig.host.r16(kSwSupport1) & 0xFF, 0x33);
    EXPECT_FALSE(rig.host.command(kCmdNoop, std::nullopt, 100'000)) << "no command interface";
    EXPECT_EQ(rig.adapter->installedFirmware(), "");
    // Power does not help: the flash was erased.
    rig.adapter->powerCycle();
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::BootLoader);
    // A good image from the boot loader brings it back.
    ASSERT_TRUE(rig.host.flash(image("5.03"), &failed)) << "step " << failed;
    rig.clock.sleep(1010);
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_EQ(runningVersion(rig), "5.03");
}

TEST(AdapterBootLoader, ImageForNewerHardwareIsNotStarted) {
    AdapterRig rig;  // hardware level 4
    rig.bringUp();
    // Required level 5 exceeds the rig's level 4, so the image is programmed but the adapter stays
    // in its boot loader.
    ASSERT_TRUE(rig.host.flash(image("6.00", 5)));
    rig.clock.sleep(1010);
    EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::BootLoader);
}

TEST(AdapterBootLoader, AnswersWithinTheDriversBudgetsAndIgnoresTheWatchdog) {
    AdapterRig rig;
    rig.bringUp();
    // Watchdog commands are written between steps to show that the boot loader ignores them.
    auto kick = [&] { rig.host.w16(kCommand, kCmdWatchdog); };
    rig.host.w16(kSwSupport0, 0x7E7E);
    rig.host.w16(kSwSupport1, 0x7E7E);
    rig.host.w16(kSwSupport0, 0x7E7E);
    rig.host.w16(kCommand, kCmdNoop);
    ASSERT_TRUE(
        rig.host.waitFor([&] { return (rig.host.r16(kCommand) & kCommandBusy) == 0; }, 100'000));
    EXPECT_TRUE(rig.adapter->inBootLoader());
    kick();
    Micros t = rig.clock.now();
    ASSERT_TRUE(rig.host.getChar('*', 6'000'000));
    // Each budget is the one flash passes for the same step.
    EXPECT_LT(rig.clock.now() - t, 6'000'000u);
    kick();
    t = rig.clock.now();
    ASSERT_TRUE(rig.host.putChar('L', 500'000));
    EXPECT_LT(rig.clock.now() - t, 500'000u);
    ASSERT_TRUE(rig.host.putChar(0x0D, 500'000));
    kick();
    t = rig.clock.now();
    ASSERT_TRUE(rig.host.getChar(0x1B, 13'000'000)) << "erase done";
    // The erase budget mirrors flash: its 7000 ms sleep after the carriage return plus getChar's
    // six-second default, 13,000,000 µs in all.
    EXPECT_LT(rig.clock.now() - t, 7'000'000u + 6'000'000u);
    for (int segment = 0; segment < 4; ++segment) {
        rig.host.w16(kAuxPage, 0x0100);
        rig.host.w16(kAuxOffset, 0);
        // Each segment is 16,384 words, which is 32 blocks of 512 as flash sends them. Only the
        // first three segments are followed by segmentReady; the fourth leads back to the prompt.
        std::vector<std::uint16_t> words(16384, 0xFFFF);
        rig.machine.writeString16(0x300 + kAuxData, words.data(), words.size());
        EXPECT_EQ(rig.host.r16(kAuxPage), 0x0200) << "16,384 words after one page set";
        rig.host.w16(kSwSupport0, 0x8000);
        kick();
        if (segment < 3) {
            t = rig.clock.now();
            ASSERT_TRUE(rig.host.segmentReady()) << "segment " << segment + 2;
            EXPECT_LT(rig.clock.now() - t, 1'000'000u);
        }
    }
    EXPECT_TRUE(rig.host.getChar('*', 6'000'000)) << "the prompt again after the fourth segment";
}

TEST(AdapterBootLoader, FaultsStopTheDialogueAtTheirStep) {
    // The host step that notices a boot loader falling silent at each stage.
    struct Case {
        BootStage stage;
        int failedStep;
    };
    // Each stage is paired with the flash step that first notices the silence. For example,
    // LoadEcho stops the 'L' echo, which flash reports as step 5.
    for (const Case& c : {Case{BootStage::Prompt, 4}, Case{BootStage::LoadEcho, 5},
                          Case{BootStage::LoadReturn, 6}, Case{BootStage::EraseDone, 7},
                          Case{BootStage::SegmentReady, 8}, Case{BootStage::FinalPrompt, 9},
                          Case{BootStage::GoEcho, 10}, Case{BootStage::GoReturn, 11}}) {
        AdapterRig rig;
        rig.bringUp();
        rig.adapter->setFault(Fault::BootLoaderSilent, {static_cast<std::uint32_t>(c.stage)});
        int failed = 0;
        EXPECT_FALSE(rig.host.flash(image("5.02"), &failed));
        // failedStep carries the step number out, since flash itself returns only false.
        EXPECT_EQ(failed, c.failedStep) << "stage " << static_cast<int>(c.stage);
        // The driver gives up; its next probe finds the boot loader, and the
        // old firmware runs again after a power cycle unless it was erased.
        EXPECT_EQ(rig.host.probe(), RegisterHost::Probe::BootLoader);
        rig.adapter->clearFaults();
        rig.adapter->powerCycle();
        // Stages up to LoadReturn fall silent before the erase is awaited in step 7, so the old
        // firmware survives a power cycle. From EraseDone on, it has been erased.
        EXPECT_EQ(rig.host.probe(), c.stage <= BootStage::LoadReturn
                                        ? RegisterHost::Probe::Firmware
                                        : RegisterHost::Probe::BootLoader);
    }
    // Silent before the restart: the dialogue ends, the firmware never runs.
    AdapterRig rig;
    rig.bringUp();
    // Silencing the Restart stage lets every step of the dialogue succeed, yet two seconds later
    // the adapter is still in its boot loader.
    rig.adapter->setFault(Fault::BootLoaderSilent,
                          {static_cast<std::uint32_t>(BootStage::Restart)});
    ASSERT_TRUE(rig.host.flash(image("5.02")));
    rig.clock.sleep(2000);
    EXPECT_TRUE(rig.adapter->inBootLoader());
}

TEST(AdapterBootLoader, SlowBootLoaderMissesThePromptBudget) {
    {
        AdapterRig rig;
        rig.bringUp();
        rig.adapter->setFault(Fault::BootLoaderSlow, {200});
        EXPECT_TRUE(rig.host.flash(image("5.02"))) << "200 ms slower still fits every budget";
    }
    AdapterRig rig;
    rig.bringUp();
    // 7000 ms of extra delay exceeds getChar's six-second prompt wait, so flash stops at step 4,
    // the first prompt.
    rig.adapter->setFault(Fault::BootLoaderSlow, {7000});
    int failed = 0;
    EXPECT_FALSE(rig.host.flash(image("5.02"), &failed));
    EXPECT_EQ(failed, 4);
}

}  // namespace
}  // namespace corvex::sim::testing
