// The status report window without a screen: what it reads when it opens, the
// whole report of a typical adapter, the association grace and the access
// point rules, the meters and rating in both units, the label column written
// only on change, and closing itself with -2.
#include "kestra/reports/status_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;

using testing::KestraRig;

// Splits at newlines with getline, so an empty line between two others becomes an empty string and
// keeps both columns aligned by index; a final newline adds no empty entry, and empty text gives
// no lines.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Label -> value of the report as shown; "" for absent labels.
std::map<std::string, std::string> report(const CStatusDialog& d) {
    const auto labels = split(d.labels());
    const auto values = split(d.values());
    std::map<std::string, std::string> out;
    // Pairs the two columns line by line and stops at the shorter one; a label that appears twice
    // keeps the later value.
    for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
        // The report's blank separator row, such as the one after "Channel (Frequency)", is an
        // empty line in both columns and is left out of the map.
        if (!labels[i].empty()) {
            const std::string& v = values[i];
            // The value prefix " =    " is six characters, so " =    Lobby" becomes "Lobby"; a
            // value without it gets "(misaligned) " in front, so a column shifted by one line
            // fails the comparisons instead of matching by chance.
            out[labels[i]] = v.starts_with(" =    ") ? v.substr(6) : "(misaligned) " + v;
        }
    }
    return out;
}

// Each test gets a fresh rig holding a typical adapter of the supported type, with the typical
// signal table and caps adopted by the app's scale, which the meters and the dBm display read.
class StatusDialogTest : public ::testing::Test {
  protected:
    StatusDialogTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.app->scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
    }

    // Runs the window; `script` runs while it is open. Returns its result.
    int run(const std::function<void(CStatusDialog&, fake::FakeWindow&)>& script = {}) {
        // A new dialog replaces the previous one on every call, so a test that runs twice inspects
        // the second window; the dialog outlives runModal, so its texts and meters can be checked
        // after it closes.
        dialog = std::make_unique<CStatusDialog>(*rig.app);
        rig.desktop.onDialog(CStatusDialog::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow& window) {
                                 // The script runs while the modal window is open; with no script
                                 // nothing closes it, and the first test sees kIdCancel as the
                                 // result.
                                 if (script) {
                                     script(*dialog, window);
                                 }
                             });
        return rig.desktop.runModal(*dialog);
    }

    // Each tick is expected to fire one refresh: after the opening write, two ticks make three
    // value writes in TheLabelColumnIsWrittenOnlyWhenItChanges.
    void tick() { rig.clock.advance(1'000'000); }
    void setMode(std::uint16_t mode) {
        // Starts from the associated record and changes only the mode flags, so the access point
        // name and MAC in the report still come from that record.
        StatusRecord st = testing::associatedStatus();
        st.setModeFlags(mode);
        rig.card.setStatus(st);
    }

    KestraRig rig;
    std::unique_ptr<CStatusDialog> dialog;
};

TEST_F(StatusDialogTest, OpeningReadsInOrderSetsUpTheMetersAndStartsTheTimer) {
    // The update time set here appears unchanged as the timer period in the desktop journal, "set
    // 2000" for timer 64 of window 167.
    rig.app->settings.screenUpdateTime = 2000;
    fake::FakeWindow* seen = nullptr;
    EXPECT_EQ(run([&](CStatusDialog&, fake::FakeWindow& w) { seen = &w; }), desktop::kIdCancel);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->title(), "WL2250 Status");
    EXPECT_EQ(seen->centredCount(), 1);
    EXPECT_EQ(rig.desktop.journalLines("window 167 timer 64 set"),
              std::vector<std::string>{"window 167 timer 64 set 2000"});

    // Only the first seven card calls are compared, so reads made later by the timer do not affect
    // this check.
    const std::vector<std::string> opening(rig.card.calls().begin(), rig.card.calls().begin() + 7);
    EXPECT_EQ(opening, (std::vector<std::string>{
                           "ReadAuxRegBytes 700 32", "GetStats",
                           recordReadCall(rid::kStats32Cumulative, Statistics32::kSize),
                           recordReadCall(rid::kStatus, rid_size::kStatus), "IsInserted",
                           "GetConfiguration", "GetCaps"}));
    EXPECT_EQ(rig.app->bootBlockVersion, "1.14");

    // Both meters get the same setup; the colours hold red in the low byte, so each meter runs
    // from red at 0 to green at 100.
    for (const MeterState* m : {&dialog->upperMeter(), &dialog->lowerMeter()}) {
        EXPECT_FALSE(m->hidden);
        EXPECT_TRUE(m->showText);
        EXPECT_EQ(m->lower, 0);
        EXPECT_EQ(m->upper, 100);
        EXPECT_EQ(m->backgroundColor, 0x000000u);
        EXPECT_EQ(m->textColor, 0xFFFFFFu);
        EXPECT_EQ(m->startColor, 0x0000FFu);  // red
        EXPECT_EQ(m->endColor, 0x00FF00u);    // to green
    }
}

TEST_F(StatusDialogTest, TheWholeReportOfATypicalAdapter) {
    run();
    // Labels and values are joined with "\n" and have no final newline; the empty row after
    // "Channel (Frequency)" shows as "\n\n" in both strings, and the available power value has one
    // extra space because its text starts with a space.
    const std::string labels =
        "Device\nManufacturer\nFirmware Version\nBoot Block Version\nNDIS Driver Version\n"
        "Using Short Radio Headers\nWEP (Wired Equivalent Privacy)\nAuthentication Type\n"
        "Antenna Selection\nChannel Set\nClient Name\nMAC Address (Factory)\n"
        "Current Link Speed\nData Rate\nCurrent Power Level\nAvailable Power Levels\n"
        "Channel (Frequency)\n\nStatus\nSSID\nNetwork Type\nPower Save Mode\n"
        "Associated Access Point Name\nAssociated Access Point IP Address\n"
        "Associated Access Point MAC\nUp Time (hh:mm:ss)";
    const std::string values =
        " =    WL2250 Series PCMCIA\n =    Corvex, Inc.\n =    V1.21\n =    V1.14\n"
        " =    V6.21\n =    Yes\n =    Not Enabled\n =    Open\n"
        " =    Rx->Diversity  Tx->Diversity\n =    ETSI\n =    DESK-7\n"
        " =    00:1D:7A:12:34:56\n =    11 Mbps\n =    Auto Rate Selection\n =    50 mW\n"
        " =     1, 5, 20, 30, 50, 100 mW\n =    1    (2412 MHz)\n\n =    Associated\n"
        " =    corvex\n =    Infrastructure\n =    CAM\n =    Lobby\n =    192.168.10.1\n"
        " =    00:1D:7A:A0:00:01\n =    01:02:03";
    EXPECT_EQ(dialog->labels(), labels);
    EXPECT_EQ(dialog->values(), values);
    EXPECT_EQ(dialog->spacer(), "\n\n\n");
    EXPECT_EQ(dialog->meterLabels(), "\nCurrent Signal Strength\n\nCurrent Signal Quality");
    EXPECT_EQ(dialog->ratingLabel(), "Overall Link Quality");
    // Normalized strength 80 %, quality 96 of the maximum 128: 75 % - Good.
    EXPECT_EQ(dialog->upperMeter().position, 80);
    EXPECT_EQ(dialog->lowerMeter().position, 75);
    EXPECT_TRUE(dialog->upperMeter().hasValue);
    EXPECT_FALSE(dialog->upperMeter().dbmMode);
    EXPECT_EQ(dialog->ratingText(), "Good");
}

TEST_F(StatusDialogTest, AssociationGraceAndTheAccessPointLines) {
    // The fourth and later all-zero refreshes read Not Associated; the access
    // point lines keep their saved texts for the first two only.
    struct Step {
        std::uint16_t mode;
        const char* status;
        const char* apName;
    };
    // Tracing the table: refreshes 1 and 2 keep "Associated" and "Lobby"; refresh 3 still reads
    // Associated but drops the name; refreshes 4 and 5 read Not Associated. Mode 0x0021 at refresh
    // 6 restores everything at once. The all-zero refresh 8, which follows a Configured one, reads
    // Not Associated straight away, so the grace seen here follows only an associated refresh.
    const std::vector<Step> steps{
        {0x0021, "Associated", "Lobby"},
        {0x0000, "Associated", "Lobby"},
        {0x0000, "Associated", "Lobby"},
        {0x0000, "Associated", "Not Associated"},
        {0x0000, "Not Associated", "Not Associated"},
        {0x0000, "Not Associated", "Not Associated"},
        {0x0021, "Associated", "Lobby"},
        {0x0001, "Configured", "Not Associated"},
        {0x0000, "Not Associated", "Not Associated"},
        {0x8001, "Error", "Not Associated"},
        {0x0004, "Not Associated", "Not Associated"},
    };
    std::vector<std::string> statuses, names, macs;
    run([&](CStatusDialog& d, fake::FakeWindow&) {
        for (const Step& s : steps) {
            setMode(s.mode);
            tick();
            const auto r = report(d);
            // at() needs all three labels on every refresh, so in infrastructure mode the access
            // point lines stay in the report even when not associated.
            statuses.push_back(r.at("Status"));
            names.push_back(r.at("Associated Access Point Name"));
            macs.push_back(r.at("Associated Access Point MAC"));
        }
    });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(statuses[i], steps[i].status) << "refresh " << i;
        EXPECT_EQ(names[i], steps[i].apName) << "refresh " << i;
        // The MAC shown equals the access point's address exactly on the refreshes whose name is
        // "Lobby", and differs on all others.
        EXPECT_EQ(macs[i] == "00:1D:7A:A0:00:01", std::string(steps[i].apName) == "Lobby")
            << "refresh " << i;
    }
}

TEST_F(StatusDialogTest, AdHocShowsItsModeBeaconPeriodAndLiveMetersWithoutAccessPointLines) {
    // With the configuration in ad hoc mode and the status only Configured, the meters keep values
    // and the rating reads Good. The access point lines are left out and a Beacon Period line is
    // added.
    CfgX200 config = testing::typicalConfig();
    config.setOperatingMode(opmode::kAdHoc);
    rig.card.setConfig(config);
    setMode(statusmode::kConfigured);
    run();
    const auto r = report(*dialog);
    EXPECT_EQ(r.at("Status"), "Ad Hoc Mode");
    EXPECT_EQ(r.at("Network Type"), "Ad Hoc");
    EXPECT_EQ(r.at("Beacon Period"), "100 ms.");
    EXPECT_EQ(r.count("Associated Access Point Name"), 0u);
    EXPECT_EQ(r.count("Associated Access Point MAC"), 0u);
    EXPECT_TRUE(dialog->upperMeter().hasValue);
    EXPECT_TRUE(dialog->lowerMeter().hasValue);
    EXPECT_EQ(dialog->ratingText(), "Good");
}

TEST_F(StatusDialogTest, AShortStatusRecordShowsTheModulationAndNoAccessPointAddress) {
    // The short record and the unset modulation are set together, so this test shows their joint
    // result: a Modulation line replaces the short-header line and the access point IP line goes,
    // while the name is still read from the record.
    StatusRecord st = testing::associatedStatus();
    st.setLength(rid_size::kStatusDriver);
    rig.card.setStatus(st);
    CfgX200 config = testing::typicalConfig();
    config.setModulation(modulation::kUnset);
    rig.card.setConfig(config);
    run();
    const auto r = report(*dialog);
    EXPECT_EQ(r.count("Using Short Radio Headers"), 0u);
    EXPECT_EQ(r.at("Modulation"), "MOK Modulation");
    EXPECT_EQ(r.count("Associated Access Point IP Address"), 0u);
    EXPECT_EQ(r.at("Associated Access Point Name"), "Lobby");
}

TEST_F(StatusDialogTest, WithTheRadioOffTheLinkIsNotAssociatedButTheConfigurationStays) {
    run([&](CStatusDialog& d, fake::FakeWindow&) {
        // The radio goes off while the window is open; configuration lines such as Client Name
        // keep their values, while status, meters and rating fall back to their not-associated
        // state.
        rig.card.radio = 0;
        tick();
        const auto r = report(d);
        EXPECT_EQ(r.at("Status"), "Not Associated");
        EXPECT_EQ(r.at("Client Name"), "DESK-7");
        EXPECT_FALSE(d.upperMeter().hasValue);
        EXPECT_FALSE(d.lowerMeter().hasValue);
        EXPECT_EQ(d.upperMeter().position, 0);
        EXPECT_EQ(d.ratingText(), "Not Associated");
        // Back on: the report is live again.
        rig.card.radio = 1;
        tick();
        EXPECT_EQ(report(d).at("Status"), "Associated");
        EXPECT_EQ(d.ratingText(), "Good");
    });
}

TEST_F(StatusDialogTest, DbmDisplayShowsTheTableTheNoiseAndTheSignalToNoiseRatio) {
    rig.app->settings.dbmSelected = 1;
    run();
    // Raw strength 60: table entry 60 %, 70 dBm; noise 10 %, 95 dBm.
    const MeterState& upper = dialog->upperMeter();
    const MeterState& lower = dialog->lowerMeter();
    EXPECT_TRUE(upper.dbmMode);
    EXPECT_EQ(upper.position, 60);
    EXPECT_EQ(upper.dbmMagnitude, 70);
    EXPECT_TRUE(lower.dbmMode);
    EXPECT_EQ(lower.position, 10);
    EXPECT_EQ(lower.dbmMagnitude, 95);
    EXPECT_EQ(lower.startColor, 0x00FF00u);  // green to red: more noise reads redder
    EXPECT_EQ(lower.endColor, 0x0000FFu);
    EXPECT_EQ(upper.startColor, 0x0000FFu);
    // "25 dB" equals 95 − 70, the noise magnitude less the signal magnitude given in the comment
    // above.
    EXPECT_EQ(dialog->ratingText(), "25 dB");
    EXPECT_EQ(dialog->ratingLabel(), "Signal To Noise Ratio");
    EXPECT_EQ(dialog->meterLabels(), "\nCurrent Signal Strength\n\nCurrent Noise Level");

    // Without a usable table the preference alone does not give dBm.
    rig.app->scale.adoptSignalTable(std::nullopt, testing::typicalCaps());
    run();
    EXPECT_FALSE(dialog->upperMeter().dbmMode);
    EXPECT_EQ(dialog->ratingLabel(), "Overall Link Quality");
}

TEST_F(StatusDialogTest, WithoutSignalQualityTheLowerMeterCountsBeacons) {
    CapsRecord caps = testing::typicalCaps();
    // Zero software caps leave the lower meter without signal quality, so it counts beacons; the
    // caps reach the dialog through the GetCaps read made when the window opens.
    caps.setSoftwareCaps(0);
    rig.card.setCaps(caps);
    run([&](CStatusDialog& d, fake::FakeWindow&) {
        // One second: 10 beacons expected at 100 Kus, 8 heard: 80 + 5.
        Statistics32 stats = testing::typicalStats();
        stats.setValue(Statistics32::kRxBeacons, 8);
        stats.setValue(Statistics32::kElapsedMicros, 1'000'000);
        rig.card.setStats(stats);
        tick();
        EXPECT_EQ(d.lowerMeter().position, 85);
    });
    // The meter labels are checked after the window has closed, which works because the fixture
    // keeps the dialog.
    EXPECT_EQ(dialog->meterLabels(), "\nCurrent Signal Strength\n\nCurrent Beacons Received");
}

TEST_F(StatusDialogTest, TheLabelColumnIsWrittenOnlyWhenItChanges) {
    run([&](CStatusDialog& d, fake::FakeWindow&) {
        // Opening writes each label text once; the values are written at opening and again on each
        // tick, and the rating is painted as often.
        EXPECT_EQ(d.labelWrites(), 1);
        EXPECT_EQ(d.meterLabelWrites(), 1);
        EXPECT_EQ(d.ratingLabelWrites(), 1);
        tick();
        tick();
        EXPECT_EQ(d.labelWrites(), 1);
        EXPECT_EQ(d.valueWrites(), 3);
        EXPECT_EQ(d.ratingPaints(), 3);

        // The access point's address goes: its line goes, the labels move up.
        StatusRecord st = testing::associatedStatus();
        // An all-zero IP address removes the IP line, so the label column changes and is written a
        // second time; the MAC line still reads its own value, so the values moved up with the
        // labels.
        st.setApIpAddress({0, 0, 0, 0});
        rig.card.setStatus(st);
        tick();
        EXPECT_EQ(d.labelWrites(), 2);
        EXPECT_EQ(report(d).count("Associated Access Point IP Address"), 0u);
        EXPECT_EQ(report(d).at("Associated Access Point MAC"), "00:1D:7A:A0:00:01");

        // The up time passes a whole day: the label names days.
        rig.card.setStats(testing::typicalStats(86400));
        tick();
        EXPECT_EQ(d.labelWrites(), 3);
        EXPECT_EQ(report(d).at("Up Time (days, hh:mm:ss)"), "1 day, 00:00:00");
        tick();
        EXPECT_EQ(d.labelWrites(), 3);
        EXPECT_EQ(d.meterLabelWrites(), 1);
    });
}

TEST_F(StatusDialogTest, AFailedReadSkipsTheRefreshSilently) {
    run([&](CStatusDialog& d, fake::FakeWindow&) {
        const std::string before = d.values();
        // Each fail call makes the named read fail once; the failing tick skips the refresh even
        // though the mode has changed, so the value count stays at one.
        rig.card.fail(recordReadCall(rid::kStats32Cumulative), 1);
        setMode(0x0001);
        tick();
        EXPECT_EQ(d.valueWrites(), 1);
        rig.card.fail(recordReadCall(rid::kStatus), 1);
        tick();
        EXPECT_EQ(d.valueWrites(), 1);
        EXPECT_EQ(d.values(), before);
        // With no failure left, the refresh runs again, writes the values a second time and shows
        // the Configured mode set earlier.
        tick();
        EXPECT_EQ(d.valueWrites(), 2);
        EXPECT_EQ(report(d).at("Status"), "Configured");
    });
    EXPECT_TRUE(rig.desktop.messages().empty());
}

TEST_F(StatusDialogTest, TheWindowClosesItselfWithMinusTwoWhenTheAdapterGoes) {
    // The window closes with kAdapterGone at opening when the card is not inserted, or when
    // GetConfiguration or GetCaps fails; each fail arms a single failure, so each run meets only
    // its own.
    rig.card.inserted = false;
    EXPECT_EQ(run(), CStatusDialog::kAdapterGone);
    rig.card.inserted = true;
    rig.card.fail("GetConfiguration", 1);
    EXPECT_EQ(run(), CStatusDialog::kAdapterGone);
    rig.card.fail("GetCaps", 1);
    EXPECT_EQ(run(), CStatusDialog::kAdapterGone);

    // The adapter can also go while the window is open: the first tick refreshes normally, and the
    // second, after removal, closes the window.
    EXPECT_EQ(run([&](CStatusDialog&, fake::FakeWindow&) {
                  tick();
                  rig.card.inserted = false;
                  tick();
              }),
              CStatusDialog::kAdapterGone);
    EXPECT_TRUE(rig.desktop.messages().empty());
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());  // no timer left behind
}

TEST_F(StatusDialogTest, OkAndCancelStopTheTimerAndHelpOpensTheWindowsTopic) {
    // Help is sent first and does not end the modal run; OK then closes the window with kIdOk and
    // stops the timer.
    EXPECT_EQ(run([&](CStatusDialog& d, fake::FakeWindow&) {
                  d.onCommand(CStatusDialog::kHelp);
                  d.onCommand(desktop::kIdOk);
              }),
              desktop::kIdOk);
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());
    EXPECT_EQ(rig.desktop.helpShown(), std::vector<std::string>{"0x200A7"});
}

TEST_F(StatusDialogTest, CallIdAndUserDefinedAddressLines) {
    // A Japan channel set, a non-zero call ID and a configured MAC that differs from the factory
    // one each add or change a line; channel 1 on this set reads 2484 MHz, as it does on set 2 in
    // channelText.
    CapsRecord caps = testing::typicalCaps();
    caps.setChannelSet(channelset::kJapan);
    caps.setCallId({0x12, 0x3A, 0, 0, 0, 0});
    rig.card.setCaps(caps);
    CfgX200 config = testing::typicalConfig();
    config.setMacAddress({0x02, 0, 0, 0, 0, 0x0A});
    rig.card.setConfig(config);
    run();
    const auto r = report(*dialog);
    EXPECT_EQ(r.at("Channel Set"), "Japan");
    EXPECT_EQ(r.at("Call ID"), "1231000000000");
    EXPECT_EQ(r.at("MAC Address (User Defined)"), "02:00:00:00:00:0A");
    EXPECT_EQ(r.at("Channel (Frequency)"), "1    (2484 MHz)");

    // With an all-zero call ID the Call ID line is left out.
    caps.setCallId({0, 0, 0, 0, 0, 0});
    rig.card.setCaps(caps);
    run();
    EXPECT_EQ(report(*dialog).count("Call ID"), 0u);
}

}  // namespace
}  // namespace corvex::kestra
