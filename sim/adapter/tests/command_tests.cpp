// Commands and records at register level.
#include <gtest/gtest.h>

#include "contract/records.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

// Exercises the simulated adapter's command and record interface through register reads and
// writes, using an AdapterRig that bundles a register host, a clock, a simulated radio and the
// adapter. Each test builds a fresh rig and either probes for running firmware or calls bringUp
// before commanding it. Completions, events and firmware restarts happen only as the clock is
// advanced, so the tests move time explicitly and check the registers at each step. Records travel
// as byte buffers and are viewed through the contract's record types, so both the register
// behaviour and the record layouts are checked. Status words returned by command() combine the
// echoed command code with result bits, which are zero on success.
TEST(AdapterCommands, BusyBitThenCompletionEventWithEchoedStatus) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.host.w16(kCommand, kCmdEnable);
    // Writing the command register sets the busy bit next to the code, so a read straight after
    // the write shows both.
    EXPECT_EQ(rig.host.r16(kCommand), kCommandBusy | kCmdEnable);
    rig.clock.advance(100);
    // After 100 µs the busy bit has cleared, meaning the command was taken, but the completion
    // event is still due.
    EXPECT_EQ(rig.host.r16(kCommand) & kCommandBusy, 0) << "taken";
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0) << "enabling takes the firmware a while";
    // By 5,100 µs in total the enable has finished and raised its event.
    rig.clock.advance(5'000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvCmd, 0);
    // The status register echoes the command code under kStatusCodeMask and carries no result
    // bits.
    EXPECT_EQ(rig.host.r16(kCommandStatus), kCmdEnable & kStatusCodeMask);
    EXPECT_TRUE(rig.adapter->macEnabled());
}

// Once an enabled MAC runs, the firmware reports it with a second
// command-complete event, which the bring-up waits for after its enable. A
// command written before the host acknowledged that report withdraws it, so
// that the report never reads as the new command's completion.
TEST(AdapterCommands, AnEnableReportsTheRunningMacWithASecondEvent) {
    AdapterRig rig;
    rig.bringUp();
    // command() both waits for the completion and acknowledges it, which is why the event bit
    // reads clear on the next line.
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0) << "the completion was acknowledged";
    EXPECT_TRUE(
        rig.host.waitFor([&] { return (rig.host.r16(kEvStat) & kEvCmd) != 0; }, 20'000, 1000));
    // The second event carries the same echoed enable status as the first, so status alone cannot
    // tell it from a real completion; this is why a later command must withdraw it.
    EXPECT_EQ(rig.host.r16(kCommandStatus), kCmdEnable & kStatusCodeMask);
    rig.host.w16(kEvAck, kEvCmd);

    // Reported, then withdrawn by the next command: only that command's own
    // completion follows.
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    // 20,000 µs is long enough for the running-MAC report to be raised and still pending.
    rig.clock.advance(20'000);
    ASSERT_NE(rig.host.r16(kEvStat) & kEvCmd, 0);
    // Writing a command without acknowledging the pending event clears kEvCmd at once.
    rig.host.w16(kCommand, kCmdNoop);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0);
    rig.clock.advance(40);
    // At 40 µs the no-op has not finished, and by 140 µs it has, reporting its own code rather
    // than the enable's.
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0) << "the no-op still runs";
    rig.clock.advance(100);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvCmd, 0);
    EXPECT_EQ(rig.host.r16(kCommandStatus), kCmdNoop);
    rig.host.w16(kEvAck, kEvCmd);

    // A command written before the report was due: no report at all.
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    // The no-op goes in right after the enable completes, before the report is due, so nothing is
    // raised even after 20,000 µs.
    ASSERT_TRUE(rig.host.command(kCmdNoop));
    rig.clock.advance(20'000);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0);
}

TEST(AdapterCommands, ResultBitsSayWhatWentWrong) {
    struct Case {
        std::uint16_t code;
        std::uint16_t param;
        std::uint16_t status;
    };
    // Expected values are whole status words as command() returns them; the trailing comments say
    // which failure each case provokes.
    for (const Case& c : {Case{kCmdNoop, 0, 0x0000}, Case{kCmdRecordRead, rid::kStatus, 0x0021},
                          Case{kCmdRecordRead, 0x1234, 0x0121},  // no such record
                          Case{kCmdAllocate, 0, 0x010A},         // zero bytes
                          Case{kCmdAllocate, 0x2000, 0x010A},    // larger than a buffer
                          Case{kCmdTransmit, 0x0999, 0x010B},    // not a buffer
                          Case{0x0033, 0, 0x3F33}}) {            // no such command
        // A fresh rig per case keeps an allocation or record from one case out of the next.
        AdapterRig rig;
        ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
        EXPECT_EQ(rig.host.command(c.code, c.param), c.status)
            << "command 0x" << std::hex << c.code << " param 0x" << c.param;
    }
}

TEST(AdapterCommands, EveryCommandCompletesWithinTheDriversBudget) {
    struct Case {
        std::uint16_t code;
        Micros budget;
    };
    // A single rig runs every command in turn, so each budget is measured from the clock reading
    // taken just before that command.
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    for (const Case& c : {Case{kCmdDisable, 1'000'000}, Case{kCmdEeRead, 1'000'000},
                          Case{kCmdEnable, 1'000'000}, Case{kCmdEeSave, 1'000'000},
                          Case{kCmdAllocate, 1'000'000}, Case{kCmdMagicPacket, 1'000'000}}) {
        const Micros before = rig.clock.now();
        // Allocate needs a nonzero size that fits a buffer (zero and oversize are refused in the
        // table above); the other commands take zero. The budget is passed as command()'s time
        // limit, so an empty result means it timed out.
        const auto status = rig.host.command(c.code, c.code == kCmdAllocate ? 0x0836 : 0, c.budget);
        ASSERT_TRUE(status) << std::hex << c.code;
        // Any bit in 0x7F00 is a result bit; all of them must be clear.
        EXPECT_EQ(*status & 0x7F00, 0) << std::hex << c.code;
        EXPECT_LE(rig.clock.now() - before, c.budget);
    }
}

TEST(AdapterCommands, CapabilitiesReportTheProfile) {
    struct Case {
        AdapterProfile profile;
        std::uint16_t length;
    };
    // The short-capabilities profile yields a 128-byte record and the other two 130 bytes; the
    // older-firmware profile differs in the fields and records it reports, not in this length.
    for (const Case& c :
         {Case{AdapterProfile::current(), 130}, Case{AdapterProfile::shortCapabilities(), 128},
          Case{AdapterProfile::olderFirmware(), 130}}) {
        AdapterRig rig(c.profile);
        ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
        const auto bytes = rig.host.readRecord(rid::kCapabilities, rid_size::kCapabilities);
        ASSERT_TRUE(bytes);
        const auto caps = recordFrom<CapsRecord>(*bytes);
        EXPECT_EQ(caps.length(), c.length);
        EXPECT_EQ(caps.manufacturerName().substr(0, 5), "Brenn");
        EXPECT_EQ(caps.firmwareVersion(), c.profile.firmwareVersion);
        EXPECT_EQ(caps.factoryMacAddress(), c.profile.factoryAddress);
        EXPECT_EQ(caps.softwareCaps(), c.profile.softwareCaps);
        EXPECT_EQ(caps.hardwareCaps(), c.profile.hardwareCaps);
        // hardwareLevel is present only in a 130-byte record, so a 128-byte record must report it
        // as absent.
        EXPECT_EQ(caps.hardwareLevel().has_value(), c.length == 130);
        EXPECT_EQ(caps.modelCode(), 8);
        EXPECT_EQ(caps.powerLevels().back(), 100);
        // The signal-strength table exists only for the newer radio.
        const auto table =
            rig.host.readRecord(rid::kSignalStrengthTable, SignalStrengthTable::kSize);
        // readRecord returns nothing when the profile lacks the signal table, so presence must
        // match the profile's signalTable flag.
        EXPECT_EQ(table.has_value(), c.profile.signalTable);
        if (table) {
            const auto t = recordFrom<SignalStrengthTable>(*table);
            EXPECT_TRUE(t.hasValidLength());
            // The table runs backwards: entry 255 reads 30 dBm and entry 0 reads 100.
            EXPECT_EQ(t.entry(255)->dbm, 30);
            EXPECT_EQ(t.entry(0)->dbm, 100);
        }
    }
}

TEST(AdapterCommands, ConfigurationShowsTheStationAddressInUseAndTakesEffectOnEnable) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    auto cfgBytes = rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration);
    ASSERT_TRUE(cfgBytes);
    auto cfg = recordFrom<CfgX200>(*cfgBytes);
    EXPECT_EQ(cfg.length(), CfgX200::kSize);
    // A default profile's configuration shows the factory address until something overrides it.
    EXPECT_EQ(cfg.macAddress(), AdapterProfile{}.factoryAddress);

    const MacAddress override{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    cfg.setMacAddress(override);
    cfg.setChannel(6);
    cfg.setOperatingMode(opmode::kAdHoc);
    // Writes land in the stored record only; the radio is not touched until enable.
    ASSERT_EQ(rig.host.writeRecord(rid::kConfiguration, bytesOf(cfg)), 0x0021);
    SsidList ssids;
    ssids.setSsid(0, "corvex-lab");
    ASSERT_EQ(rig.host.writeRecord(rid::kSsidList, bytesOf(ssids)), 0x0021);
    EXPECT_TRUE(rig.radio.configs.empty()) << "nothing reaches the radio before enable";
    // The record read back already shows the override even though the radio has not received it.
    EXPECT_EQ(
        recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
            .macAddress(),
        override);

    // Enable pushes exactly one StationConfig, built from the records written above.
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    ASSERT_EQ(rig.radio.configs.size(), 1u);
    const StationConfig& sc = rig.radio.configs.back();
    EXPECT_EQ(sc.address, override);
    // Ad-hoc mode turns into infrastructure == false.
    EXPECT_FALSE(sc.infrastructure);
    EXPECT_EQ(sc.channel, 6);
    EXPECT_EQ(sc.ssids, std::vector<std::string>{"corvex-lab"});
    // The rates are not set by this test, so they come from the configuration's defaults.
    EXPECT_EQ(sc.rates, (std::vector<std::uint8_t>{2, 4, 11, 22}));
    // kFilledInConfig reports the configuration in effect after enable.
    const auto inEffect = rig.host.readRecord(rid::kFilledInConfig, rid_size::kConfiguration);
    EXPECT_EQ(recordFrom<CfgX200>(*inEffect).channel(), 6);
}

TEST(AdapterCommands, StatusFollowsTheLinkOnlyWhileTheMacIsEnabled) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.radio.associateOnEnable = true;
    rig.radio.cell.bssid = {0x00, 0x1D, 0x7A, 0xAA, 0x00, 0x01};
    rig.radio.cell.ssid = "corvex-lab";
    rig.radio.cell.apName = "Lab AP";
    rig.radio.cell.apIp = {192, 168, 10, 1};
    rig.radio.cell.channel = 6;
    rig.radio.cell.txRate = 22;
    rig.radio.cell.rawStrength = 180;
    rig.radio.cell.quality = 90;
    rig.radio.cell.beaconPeriodKus = 100;
    // Interrupts are unmasked here, so the pending link event below also shows as level 5 on the
    // machine.
    rig.host.w16(kIntEn, 0x0097);

    auto status = recordFrom<StatusRecord>(*rig.host.readRecord(rid::kStatus, rid_size::kStatus));
    // Before enable the mode flags are zero even though the radio is set to associate, because the
    // status follows the link only while the MAC is enabled.
    EXPECT_EQ(status.modeFlags(), 0);
    ASSERT_TRUE(rig.host.command(kCmdEnable));
    // 100,000 µs is enough for the radio to associate after the enable and raise the link event.
    rig.clock.advance(100'000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvLink, 0) << "link change event";
    EXPECT_TRUE(rig.machine.level(5));
    rig.host.w16(kEvAck, kEvLink);

    status = recordFrom<StatusRecord>(*rig.host.readRecord(rid::kStatus, rid_size::kStatus));
    EXPECT_EQ(status.length(), StatusRecord::kSize);
    EXPECT_EQ(status.modeFlags(), statusmode::kConfigured | statusmode::kAssociated);
    EXPECT_EQ(status.ssid(), "corvex-lab");
    EXPECT_EQ(status.apName(), "Lab AP");
    EXPECT_EQ(status.apMacAddress(), rig.radio.cell.bssid);
    EXPECT_EQ(status.channel(), 6);
    EXPECT_EQ(status.transmitRate(), 22);
    EXPECT_EQ(status.rawSignalStrength(), 180);
    EXPECT_EQ(status.signalQuality(), 90);
    EXPECT_TRUE(status.apIpAddressKnown());

    // Disable leaves the cell, and the link event is already pending when command() returns.
    ASSERT_TRUE(rig.host.command(kCmdDisable));
    EXPECT_NE(rig.host.r16(kEvStat) & kEvLink, 0) << "leaving the cell is a link change";
    status = recordFrom<StatusRecord>(*rig.host.readRecord(rid::kStatus, rid_size::kStatus));
    EXPECT_FALSE(status.isAssociated());
    EXPECT_FALSE(rig.radio.enabled);
}

TEST(AdapterCommands, NonVolatileStoreReloadsAndSaves) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    auto cfg =
        recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration));
    cfg.setNodeName("BENCH-7");
    // The write changes only the working configuration, not the non-volatile store.
    ASSERT_TRUE(rig.host.writeRecord(rid::kConfiguration, bytesOf(cfg)));
    // Reload: the change is gone.
    ASSERT_TRUE(rig.host.command(kCmdEeRead));
    EXPECT_EQ(
        recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
            .nodeName(),
        "");
    // Write and save: kept over a power cycle.
    ASSERT_TRUE(rig.host.writeRecord(rid::kConfiguration, bytesOf(cfg)));
    ASSERT_TRUE(rig.host.command(kCmdEeSave));
    // After a power cycle the firmware has to be probed again before any record can be read.
    rig.adapter->powerCycle();
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    EXPECT_EQ(
        recordFrom<CfgX200>(*rig.host.readRecord(rid::kConfiguration, rid_size::kConfiguration))
            .nodeName(),
        "BENCH-7");
    // The factory default record does not move.
    EXPECT_EQ(recordFrom<CfgX200>(
                  *rig.host.readRecord(rid::kFactoryDefaultConfig, rid_size::kConfiguration))
                  .nodeName(),
              "");
}

TEST(AdapterCommands, ReadOnlyAndMalformedRecordWritesAreRefused) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    auto caps = *rig.host.readRecord(rid::kCapabilities, rid_size::kCapabilities);
    caps[CapsRecord::kManufacturerName.offset] = 'X';
    // Capabilities are read-only: the write is refused and the manufacturer name keeps its first
    // letter.
    EXPECT_EQ(rig.host.writeRecord(rid::kCapabilities, caps), 0x0221);
    EXPECT_EQ(rig.host.readRecord(rid::kCapabilities, rid_size::kCapabilities)
                  ->at(CapsRecord::kManufacturerName.offset),
              'B');

    auto ssids = *rig.host.readRecord(rid::kSsidList, rid_size::kSsidList);
    // Byte 2 is the first SSID's length; 200 does not fit in the record, so the whole write is
    // refused and the stored length stays 0.
    ssids[2] = 200;  // SSID 1 claims 200 bytes
    EXPECT_EQ(rig.host.writeRecord(rid::kSsidList, ssids), 0x0221);
    EXPECT_EQ(rig.host.readRecord(rid::kSsidList, rid_size::kSsidList)->at(2), 0);

    // A commit without a record buffer behind it.
    EXPECT_EQ(rig.host.command(kCmdRecordWrite, rid::kCarrierDetectsPerFrequency), 0x0121);
}

TEST(AdapterCommands, StatisticsAreCumulativeDeltaAndDeltaAndClear) {
    AdapterRig rig;
    rig.bringUp();
    // count() adds to the 32-bit counter at the given record offset, here 40 beacons.
    rig.adapter->count(Statistics32::kRxBeacons.offset, 40);
    const std::uint16_t beacons = Statistics32::kRxBeacons.offset;
    auto stat32 = [&](std::uint16_t rid, std::size_t size) {
        return loadLe32(*rig.host.readRecord(rid, size), beacons);
    };
    EXPECT_EQ(stat32(rid::kStats32Cumulative, rid_size::kStats32), 40u);
    // Reading the delta-and-clear record returns the 40 and zeroes the 32-bit delta, as the next
    // read shows.
    EXPECT_EQ(stat32(rid::kStats32DeltaClear, rid_size::kStats32Delta), 40u);
    EXPECT_EQ(stat32(rid::kStats32Delta, rid_size::kStats32Delta), 0u) << "cleared by the read";
    rig.adapter->count(beacons, 2);
    EXPECT_EQ(stat32(rid::kStats32Delta, rid_size::kStats32Delta), 2u);
    EXPECT_EQ(stat32(rid::kStats32Cumulative, rid_size::kStats32), 42u);
    // The 16-bit family keeps its own delta.
    const std::size_t at16 = 4 + 2 * ((beacons - 4) / 4);
    // The 16-bit delta still holds all 42 because clearing the 32-bit delta left it alone; this
    // read then clears it.
    EXPECT_EQ(loadLe16(*rig.host.readRecord(rid::kStats16DeltaClear, rid_size::kStats16), at16),
              42);
    EXPECT_EQ(loadLe16(*rig.host.readRecord(rid::kStats16Delta, rid_size::kStats16), at16), 0);
    EXPECT_EQ(loadLe16(*rig.host.readRecord(rid::kStats16Cumulative, rid_size::kStats16), at16),
              42);
    // Elapsed time comes from the clock.
    const auto full = *rig.host.readRecord(rid::kStats32Cumulative, rid_size::kStats32);
    // The first word of each statistics record is its length.
    EXPECT_EQ(loadLe16(full, 0), rid_size::kStats32);
    EXPECT_LE(loadLe32(full, Statistics32::kElapsedMicros.offset), rig.clock.now());
    // The elapsed time is sampled when the record is read, so it lies within 1000 µs before now.
    EXPECT_GE(loadLe32(full, Statistics32::kElapsedMicros.offset), rig.clock.now() - 1000)
        << "taken when the record was read";
    EXPECT_EQ(loadLe16(*rig.host.readRecord(rid::kStats32Delta, rid_size::kStats32Delta), 0),
              rid_size::kStats32Delta);
}

TEST(AdapterCommands, BeaconsAreCountedPerChannel) {
    AdapterRig rig;
    rig.bringUp();
    for (int i = 0; i < 3; ++i)
        rig.adapter->beaconHeard(6);
    rig.adapter->beaconHeard(11);
    // Channels 0 and 15 are out of range and are dropped, so channel 1's slot at offset 4 stays
    // zero.
    rig.adapter->beaconHeard(0);   // not a channel
    rig.adapter->beaconHeard(15);  // not a channel
    // 60 bytes hold a 4-byte header and 14 four-byte channel counters.
    const auto b = *rig.host.readRecord(rid::kBeaconsPerFrequency, 60);
    EXPECT_EQ(loadLe32(b, 4 + 4 * 5), 3u);
    EXPECT_EQ(loadLe32(b, 4 + 4 * 10), 1u);
    EXPECT_EQ(loadLe32(b, 4), 0u);
}

TEST(AdapterCommands, EchoTestRequestGoesToTheRadioAndResultsComeBack) {
    AdapterRig rig;
    rig.bringUp();
    EchoTestRequest request;
    request.setControl(echocontrol::kStart);
    request.setParameterLength(EchoTestRequest::kParameterBytes);
    request.setDestination({0x00, 0x1D, 0x7A, 0xAA, 0x00, 0x01});
    request.setCount(100);
    request.setPacketSize(512);
    request.setDataRate(22);
    request.setDelay(50);
    // Writing the request record hands it to the radio at once, one request per write.
    ASSERT_EQ(rig.host.writeRecord(rid::kEchoTestRequest, bytesOf(request)), 0x0021);
    ASSERT_EQ(rig.radio.echoRequests.size(), 1u);
    EXPECT_EQ(rig.radio.echoRequests[0].count, 100);
    EXPECT_EQ(rig.radio.echoRequests[0].size, 512);
    EXPECT_EQ(rig.radio.echoRequests[0].destination, request.destination());

    EchoTestResult result;
    result.setTestStatus(echostatus::kActive);
    result.setPacketsSent(10);
    // The result record reads back whatever bytes the radio currently holds.
    rig.radio.echoResult = bytesOf(result);
    const auto read = recordFrom<EchoTestResult>(
        *rig.host.readRecord(rid::kEchoTestResult, EchoTestResult::kSize));
    EXPECT_EQ(read.testStatus(), echostatus::kActive);
    EXPECT_EQ(read.packetsSent(), 10);

    // Firmware without the echo test has neither record.
    AdapterRig older(AdapterProfile::olderFirmware());
    older.bringUp();
    EXPECT_FALSE(older.host.readRecord(rid::kEchoTestResult, EchoTestResult::kSize));
    // Firmware without the echo test has no result record to read, and a read of the request
    // record gets the unknown-record status.
    EXPECT_EQ(older.host.command(kCmdRecordRead, rid::kEchoTestRequest), 0x0121);
}

TEST(AdapterCommands, WatchdogKickCompletesAHungCommand) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.adapter->setFault(Fault::CommandNeverCompletes, {kCmdEnable});
    // The injected fault keeps the enable from ever completing, so command() gives up after its
    // 100,000 µs limit.
    EXPECT_FALSE(rig.host.command(kCmdEnable, std::nullopt, 100'000));
    // The watchdog command is written while the enable is still outstanding and completes within
    // 1000 µs, reporting its own code.
    rig.host.w16(kCommand, kCmdWatchdog);
    rig.clock.advance(1000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvCmd, 0);
    EXPECT_EQ(rig.host.r16(kCommandStatus), kCmdWatchdog);
    rig.host.w16(kEvAck, kEvCmd);
    // After the watchdog completion is acknowledged, an ordinary command succeeds with a zero
    // status.
    EXPECT_EQ(rig.host.command(kCmdNoop), 0) << "the command interface works again";
}

TEST(AdapterCommands, SoftResetRestartsTheFirmwareAndForgetsVolatileState) {
    AdapterRig rig;
    rig.bringUp();
    WepKeyRecord key = *WepKeyRecord::forKey(0, std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    ASSERT_TRUE(rig.host.writeRecord(rid::kFirstWepKey, bytesOf(key)));
    // A WEP key and an allocated buffer are volatile state that the reset must discard.
    ASSERT_TRUE(rig.host.allocate());

    rig.host.w16(kCommand, kCmdReset);
    rig.clock.advance(1000);
    // The reset disables the MAC at once but raises no completion until the firmware has
    // restarted.
    EXPECT_FALSE(rig.adapter->macEnabled());
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvCmd, 0);
    // The restart finishes somewhere between 1,000 and 401,000 µs, then reports the reset's code.
    rig.clock.advance(400'000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvCmd, 0) << "running again";
    EXPECT_EQ(rig.host.r16(kCommandStatus), kCmdReset);
    rig.host.w16(kEvAck, kEvCmd);
    const auto entry =
        recordFrom<WepKeyRecord>(*rig.host.readRecord(rid::kFirstWepKey, rid_size::kWepKey));
    // The key slot reads back as a transmit-key selector instead of the key written before the
    // reset.
    EXPECT_TRUE(entry.isTransmitKeySelector()) << "the temporary key is gone";
    // A command written while the firmware restarts waits in the register.
    rig.host.w16(kCommand, kCmdReset);
    rig.clock.advance(1000);
    // An enable written 1000 µs into a second restart is held: 200,000 µs later it is still busy,
    // and only after the restart completes does it run.
    rig.host.w16(kCommand, kCmdEnable);
    rig.clock.advance(200'000);
    EXPECT_EQ(rig.host.r16(kCommand), kCommandBusy | kCmdEnable);
    rig.clock.advance(200'000);
    EXPECT_TRUE(rig.adapter->macEnabled());
}

}  // namespace
}  // namespace corvex::sim::testing
