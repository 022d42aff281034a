// The site survey and its active mode setup on the fake desktop with the
// scripted card on virtual time: passive samples, the echo test's requests
// and results, continuous restarts, refused requests, and the setup
// dialog's fields.
#include "kestra/link/site_survey_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "kestra/core/testing/kestra_rig.h"
#include "kestra/link/active_setup_dialog.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;
using testing::KestraRig;

// Tests drive the site survey dialog and its active mode setup dialog through a rig made of a fake
// desktop and a scripted card on virtual time. The fixture sets up a supported adapter and adds
// the active-survey software capability to the card. It also seeds an inactive echo result and
// sets small link-test settings. run() registers a script for the dialog's id and runs the dialog
// modally, so the script executes while the dialog is open. Echo results are staged with
// setResults before each sample(), and written requests are read back with lastRequest() and
// counted with requestsWritten().
constexpr MacAddress kLobbyMac{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};

class SiteSurveyTest : public ::testing::Test {
  public:
    // Builds the rig that every test starts from. The count and packet size set below survive the
    // correction made on opening, as the request fields checked in the active test show.
    SiteSurveyTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.app->scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
        CapsRecord caps = testing::typicalCaps();
        // The echo test is only offered when the card reports kActiveSurvey, so it is ORed into
        // the typical software caps.
        caps.setSoftwareCaps(caps.softwareCaps() | swcaps::kActiveSurvey);
        rig.card.setCaps(caps);
        // Starts with an inactive result record, so no echo test appears to be in progress when
        // the dialog opens.
        setResults(echostatus::kInactive, 0, 0, 0, 0);
        KestraSettings& s = rig.app->settings;
        s.activeLinktestCount = 10;
        s.activeLinktestPacketSize = 100;
        s.activeLinktestDelay = 20;
        s.activeLinktestRetries = 1;
        s.activeIsSkylaneAp = 0;
    }

    // Stores a result record on the card; the dialog only sees it when the next sample reads the
    // echo results.
    void setResults(std::uint16_t status, std::uint16_t sent, std::uint16_t lostToTarget,
                    std::uint16_t lostToSource, std::uint16_t retries) {
        EchoTestResult r;
        r.setTestStatus(status);
        r.setPacketsSent(sent);
        r.setLostToTarget(lostToTarget);
        r.setLostToSource(lostToSource);
        r.setTotalRetries(retries);
        rig.card.setRecord(rid::kEchoTestResult, r);
    }

    // Copies the stored request record into a request object. The 134-byte check matches the size
    // in requestsWritten's pattern; if no request was written, the expectation fails and the
    // returned request stays default.
    EchoTestRequest lastRequest() {
        EchoTestRequest q;
        const auto& bytes = rig.card.records[rid::kEchoTestRequest];
        EXPECT_EQ(bytes.size(), 134u);
        std::copy(bytes.begin(), bytes.end(), q.data());
        return q;
    }
    // Counts the card's write calls for the request record at that length, including stop
    // requests.
    std::size_t requestsWritten() const { return rig.card.countOf("WriteRIDIgnoreMac FF70 134"); }

    // Each call replaces any earlier dialog with a fresh one. The callback captures by reference
    // and only runs inside runModal, so the script's references stay valid. Returns the dialog's
    // end code.
    int run(const std::function<void(CSiteSurveyDialog&, fake::FakeWindow&)>& script) {
        dialog = std::make_unique<CSiteSurveyDialog>(*rig.app);
        rig.desktop.onDialog(
            CSiteSurveyDialog::kDialogId,
            [&](desktop::Dialog&, fake::FakeWindow& window) { script(*dialog, window); });
        return rig.desktop.runModal(*dialog);
    }
    // The tests treat one advance of 250'000 as one tick of the dialog's 250 timer period, so each
    // sample() is one poll of the card.
    void sample() { rig.clock.advance(250'000); }

    KestraRig rig;
    std::unique_ptr<CSiteSurveyDialog> dialog;
};

// A failed read of the echo results must not stop the passive figures from showing.
TEST_F(SiteSurveyTest, PassiveSamplesShowTheLinkEvenWithoutEchoRecords) {
    // Firmware without the echo records: the results read fails.
    rig.card.records.erase(rid::kEchoTestResult);
    rig.card.fail(recordReadCall(rid::kEchoTestResult));
    run([&](CSiteSurveyDialog& d, fake::FakeWindow& w) {
        EXPECT_EQ(w.title(), "Site Survey - WL2250 - Passive Mode");
        EXPECT_EQ(w.timerPeriod(CSiteSurveyDialog::kTimer), 250u);
        EXPECT_TRUE(d.shown(CSiteSurveyDialog::kStart));
        EXPECT_FALSE(d.shown(CSiteSurveyDialog::kStop));
        sample();
        // The access point name is shown with its padding: "Lobby" plus 16 spaces.
        EXPECT_EQ(d.text(CSiteSurveyDialog::kApValue), "Lobby" + std::string(16, ' '));
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRateValue), "11 Mbps");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kChannelValue), "1    (2412 MHz)");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kIpLabel), "Access Point IP Address");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kIpValue), "192.168.10.1");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kQualityLabel), "Signal Quality");
        EXPECT_NE(d.text(CSiteSurveyDialog::kRatingValue), "Not Associated");
        EXPECT_EQ(d.graphs().rate, 100);
        EXPECT_GT(d.graphs().strength, 0);
        EXPECT_FALSE(d.strengthMeter().hidden);
        EXPECT_TRUE(d.strengthMeter().hasValue);
        EXPECT_EQ(d.text(CSiteSurveyDialog::kCompleteLabel), "");

        // Not associated: the name text carries the words over its spaces.
        StatusRecord st = testing::associatedStatus();
        // Keeping only kConfigured in the mode flags drops the association, which switches the
        // readouts to Not Associated.
        st.setModeFlags(statusmode::kConfigured);
        rig.card.setStatus(st);
        sample();
        EXPECT_EQ(d.text(CSiteSurveyDialog::kApValue), "Not Associated");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRatingValue), "Not Associated");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRateValue), "");
        EXPECT_FALSE(d.strengthMeter().hasValue);
        // Each sample adds a log row, so the two samples leave at least two rows; the last row
        // records the new state.
        ASSERT_GE(d.log().size(), 2u);
        EXPECT_EQ(d.log().rows().back().state, "Configured");
    });
}

TEST_F(SiteSurveyTest, AnActiveTestRunsToCompletionAndShowsItsFigures) {
    run([&](CSiteSurveyDialog& d, fake::FakeWindow& w) {
        // Start switches to active mode and writes the first request at once, without waiting for
        // a sample.
        d.onCommand(CSiteSurveyDialog::kStart);
        EXPECT_EQ(w.title(), "Site Survey - WL2250 - Active Mode");
        EXPECT_TRUE(d.echoRunning());
        EXPECT_TRUE(d.successGraphMade());
        // No threshold is set in the fixture, so 75 is the value the dialog uses by default.
        EXPECT_EQ(d.successThreshold(), 75);
        EXPECT_FALSE(d.shown(CSiteSurveyDialog::kStart));
        EXPECT_TRUE(d.shown(CSiteSurveyDialog::kStop));
        ASSERT_EQ(requestsWritten(), 1u);
        const EchoTestRequest q = lastRequest();
        // Infrastructure to a generic access point: through the access point,
        // to the access point's address.
        EXPECT_EQ(q.control(), 0x4001);
        // The request fields echo the fixture settings: count 10, size 100, delay 20, retries 1.
        EXPECT_EQ(q.parameterLength(), 18);
        EXPECT_EQ(q.destination(), kLobbyMac);
        EXPECT_EQ(q.count(), 10);
        EXPECT_EQ(q.packetSize(), 100);
        EXPECT_EQ(q.delay(), 20);
        EXPECT_EQ(q.retries(), 1);
        EXPECT_EQ(q.dataRate(), 22);

        // 5 of the 10 requested packets sent gives 5 * 100 / 10 = 50 percent complete.
        setResults(echostatus::kActive, 5, 0, 0, 2);
        sample();
        EXPECT_EQ(d.percentComplete(), 50);
        EXPECT_EQ(d.completeMeter().position, 50);
        EXPECT_EQ(d.text(CSiteSurveyDialog::kLostToTargetValue), "")
            << "no values on the sample just after the start";
        // On the second sample the figures appear: 2 retries over 5 packets sent is 40 %. With
        // nothing lost, success is 100.
        sample();
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRetriesPercentValue), "40 %");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRetriesTotalValue), "2");
        EXPECT_EQ(d.graphs().success, 100);

        // The final status ends the test, and because continuous is off, the dialog drops back to
        // passive mode.
        setResults(echostatus::kEchoComplete, 10, 1, 1, 3);
        sample();
        EXPECT_FALSE(d.echoRunning());
        EXPECT_EQ(d.percentComplete(), 100);
        EXPECT_EQ(d.graphs().success, 85);
        EXPECT_EQ(d.text(CSiteSurveyDialog::kLostToTargetValue), "1");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kLostToSourceValue), "1");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kSuccessLabel), "Percent Successful");
        EXPECT_TRUE(d.shown(CSiteSurveyDialog::kStart));
        EXPECT_EQ(w.title(), "Site Survey - WL2250 - Passive Mode");
        const session::Row& row = d.log().rows().back();
        EXPECT_EQ(row.echoStatus, "complete");
        EXPECT_EQ(row.successPct, 85);
        EXPECT_EQ(row.sent, 10);
        // The labels and last values stay in passive mode.
        setResults(echostatus::kInactive, 0, 0, 0, 0);
        sample();
        EXPECT_EQ(d.text(CSiteSurveyDialog::kLostToTargetValue), "1");
        EXPECT_EQ(requestsWritten(), 1u);
    });
}

// In continuous mode, the restart waits one sample after the sample that read the final status.
TEST_F(SiteSurveyTest, ContinuousRestartsOnTheSampleAfterTheFinalStatus) {
    rig.app->settings.activeLinktestContinuous = 1;
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) {
        d.onCommand(CSiteSurveyDialog::kStart);
        setResults(echostatus::kEchoComplete, 10, 0, 0, 0);
        sample();
        EXPECT_FALSE(d.echoRunning());
        EXPECT_EQ(requestsWritten(), 1u) << "not on the sample that read the final status";
        sample();
        EXPECT_EQ(requestsWritten(), 2u);
        EXPECT_TRUE(d.echoRunning());

        // Stop: a full request with control 0x8000, the flag left to the
        // results.
        d.onCommand(CSiteSurveyDialog::kStop);
        EXPECT_EQ(lastRequest().control(), 0x8000);
        EXPECT_EQ(lastRequest().count(), 10);
        // Stop only sends the request and clears the continuous copy; running stays set until the
        // results report a final status.
        EXPECT_TRUE(d.echoRunning());
        EXPECT_FALSE(d.continuousCopy());
        setResults(echostatus::kAborted, 3, 0, 0, 0);
        sample();
        sample();
        // Three writes: the first start, the continuous restart, and the stop. Since the
        // continuous copy was cleared, the aborted status starts nothing new.
        EXPECT_EQ(requestsWritten(), 3u);
    });
}

TEST_F(SiteSurveyTest, SetupSendsAnAllZeroStopAndClearsTheFlag) {
    bool setupRan = false;
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) {
        // Replaces the setup hook, so no real setup dialog opens; the hook changes a setting for
        // the dialog to pick up afterwards.
        d.runSetup = [&](CSiteSurveyDialog&) {
            setupRan = true;
            rig.app->settings.activeLinktestSuccessThreshold = 60;
        };
        d.onCommand(CSiteSurveyDialog::kStart);
        d.onCommand(CSiteSurveyDialog::kSetup);
        EXPECT_FALSE(d.echoRunning());
        EchoTestRequest stop;
        stop.setControl(0x8000);
        // Unlike the Stop button's request, which keeps count 10, opening setup sends a request
        // whose only nonzero field is control 0x8000, and it clears running at once.
        EXPECT_EQ(lastRequest(), stop);
        // The threshold is read again from the settings after setup returns.
        EXPECT_EQ(d.successThreshold(), 60);
    });
    EXPECT_TRUE(setupRan);
}

// Every request write fails. Even with continuous set, the dialog warns once, clears the
// continuous copy and stays passive through the later samples.
TEST_F(SiteSurveyTest, ARefusedRequestWarnsOnceAndStaysPassive) {
    rig.app->settings.activeLinktestContinuous = 1;
    rig.card.fail("WriteRIDIgnoreMac");
    run([&](CSiteSurveyDialog& d, fake::FakeWindow& w) {
        d.onCommand(CSiteSurveyDialog::kStart);
        sample();
        sample();
        EXPECT_FALSE(d.echoRunning());
        EXPECT_FALSE(d.continuousCopy());
        EXPECT_TRUE(d.shown(CSiteSurveyDialog::kStart));
        EXPECT_EQ(w.title(), "Site Survey - WL2250 - Passive Mode");
    });
    ASSERT_EQ(rig.desktop.messages().size(), 1u);
    EXPECT_EQ(rig.desktop.messages()[0].text,
              "Cannot start the echo test: the adapter refused it (error -1)");
    // echoWriteReason turns a card error code into the reason text used in warnings.
    EXPECT_EQ(echoWriteReason(radiocard::kErrorAccessDenied),
              "access denied: it needs the privileged group");
}

// Without association, Start still enters active mode but writes no request. The continuous copy
// keeps retrying on each sample until association returns.
TEST_F(SiteSurveyTest, StartWithoutAssociationWritesNothingUntilAssociated) {
    rig.app->settings.activeLinktestContinuous = 1;
    StatusRecord st = testing::associatedStatus();
    st.setModeFlags(statusmode::kConfigured);
    rig.card.setStatus(st);
    run([&](CSiteSurveyDialog& d, fake::FakeWindow& w) {
        d.onCommand(CSiteSurveyDialog::kStart);
        EXPECT_EQ(requestsWritten(), 0u);
        EXPECT_EQ(w.title(), "Site Survey - WL2250 - Active Mode");
        EXPECT_TRUE(d.shown(CSiteSurveyDialog::kStop));
        sample();
        EXPECT_EQ(requestsWritten(), 0u);
        rig.card.setStatus(testing::associatedStatus());
        sample();
        EXPECT_EQ(requestsWritten(), 1u) << "retried while the continuous copy is set";
    });
}

// On opening, a count of 1000 is corrected to 100 and a size of 10 to 512. refreshRunning is 1
// once the dialog has closed.
TEST_F(SiteSurveyTest, OpeningCorrectsTheSettingsAndGatesActiveMode) {
    rig.app->settings.activeLinktestCount = 1000;
    rig.app->settings.activeLinktestPacketSize = 10;
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) { EXPECT_TRUE(d.activeAvailable()); });
    EXPECT_EQ(rig.app->settings.activeLinktestCount, 100);
    EXPECT_EQ(rig.app->settings.activeLinktestPacketSize, 512);
    EXPECT_EQ(rig.app->refreshRunning, 1);

    // With driver 2.52 the active mode is gated: Start and Setup are hidden and a Start command
    // writes nothing. Driver 2.53 passes the gate.
    rig.card.driverVersion = "2.52";
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) {
        EXPECT_FALSE(d.activeAvailable());
        EXPECT_FALSE(d.shown(CSiteSurveyDialog::kStart));
        EXPECT_FALSE(d.shown(CSiteSurveyDialog::kSetup));
        d.onCommand(CSiteSurveyDialog::kStart);
        EXPECT_EQ(requestsWritten(), 0u);
    });
    rig.card.driverVersion = "2.53";
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) { EXPECT_TRUE(d.activeAvailable()); });
}

// With retries set to 0 the retry fields stay empty. With 0 packets sent, success shows 0.
TEST_F(SiteSurveyTest, RetriesNoneLeavesTheRetriesEmptyAndSentZeroSucceedsZero) {
    rig.app->settings.activeLinktestRetries = 0;
    run([&](CSiteSurveyDialog& d, fake::FakeWindow&) {
        d.onCommand(CSiteSurveyDialog::kStart);
        setResults(echostatus::kActive, 0, 0, 0, 0);
        sample();
        sample();
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRetriesPercentLabel), "");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRetriesPercentValue), "");
        EXPECT_EQ(d.text(CSiteSurveyDialog::kRetriesTotalValue), "");
        EXPECT_EQ(d.graphs().success, 0);
    });
}

// Each refusal by siteSurveyCommand gives one message and opens no dialog: first with no supported
// adapter, then with the radio off.
TEST_F(SiteSurveyTest, TheOpeningCommandsMessages) {
    rig.app->adapter.type = adaptertype::kNone;
    siteSurveyCommand(*rig.app, nullptr);
    rig.app->adapter.type = adaptertype::kSupported;
    rig.card.radio = 0;
    siteSurveyCommand(*rig.app, nullptr);
    ASSERT_EQ(rig.desktop.messages().size(), 2u);
    EXPECT_EQ(rig.desktop.messages()[0].text, "No Corvex Wireless Ethernet Adapters Found!");
    EXPECT_EQ(rig.desktop.messages()[1].text,
              "You Cannot Do A Site Survey Because The Radio In Your WL2250 Is Not On!");
    EXPECT_TRUE(rig.desktop.dialogsOpened().empty());
}

// ---- The setup dialog -------------------------------------------------------------------

class ActiveSetupTest : public SiteSurveyTest {
  public:
    // Same pattern as run(), for the setup dialog; the script receives only the dialog.
    int runSetup(const std::function<void(CActiveModeSetupDialog&)>& script) {
        setup = std::make_unique<CActiveModeSetupDialog>(*rig.app);
        rig.desktop.onDialog(CActiveModeSetupDialog::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow&) { script(*setup); });
        return rig.desktop.runModal(*setup);
    }
    std::unique_ptr<CActiveModeSetupDialog> setup;
};

TEST_F(ActiveSetupTest, DefaultsAndAValidatedOk) {
    using F = CActiveModeSetupDialog;
    const int result = runSetup([&](F& d) {
        // Infrastructure, associated, check box clear: the station's own
        // address, the configured one when it differs from the factory's; an
        // all-zero one reads as an empty text.
        EXPECT_FALSE(d.skylaneAp());
        EXPECT_EQ(d.destinationText(), "");
        // Checking the box shows the access point's address in place of the empty text.
        d.setSkylaneAp(true);
        EXPECT_EQ(d.destinationText(), "00:1D:7A:A0:00:01");
        // Automatic rates: 500 Kbps off, the others on.
        EXPECT_FALSE(d.rateEnabled(0));
        EXPECT_TRUE(d.rateEnabled(4));
        d.setFieldText(F::kCount, "7");
        // Defaults overwrites every field, including the typed count of 7, and moves the size
        // slider and the rate choice to match.
        d.onCommand(F::kDefaults);
        EXPECT_EQ(d.fieldText(F::kCount), "100");
        EXPECT_EQ(d.fieldText(F::kSize), "512");
        EXPECT_EQ(d.fieldText(F::kDelay), "50");
        EXPECT_EQ(d.fieldText(F::kThreshold), "75");
        EXPECT_EQ(d.slider(F::kSize), 512);
        EXPECT_EQ(d.retries(), 0);
        EXPECT_EQ(d.rateIndex(), 4);

        // A bad MAC keeps the dialog open with the focus on it.
        d.setDestinationText("00:40:96");
        d.onCommand(desktop::kIdOk);
        EXPECT_EQ(d.takeFocusRequest(), F::kDestination);
        // The broadcast address is refused as well, which gives the second of the two messages.
        d.setDestinationText("ff-ff-ff-ff-ff-ff");
        d.onCommand(desktop::kIdOk);
        d.setDestinationText("00-40-96-ab-cd-ef");
        d.setFieldText(F::kSize, "20");  // the edit takes it; the slider stays
        EXPECT_EQ(d.slider(F::kSize), 512);
        // Index 2 is picked here, yet the setting checked after OK is 4.
        d.setRateIndex(2);
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(result, desktop::kIdOk);
    ASSERT_EQ(rig.desktop.messages().size(), 2u);
    EXPECT_EQ(rig.desktop.messages()[0].text, "Please enter a valid MAC Address");
    const KestraSettings& s = rig.app->settings;
    // The address is saved in upper case with colons, whatever separators were typed.
    EXPECT_EQ(s.activeModeDestinationMacAddress, "00:40:96:AB:CD:EF");
    EXPECT_EQ(s.activeLinktestPacketSize, 20);
    EXPECT_EQ(s.activeLinktestDataRate, 4);
    EXPECT_EQ(s.activeLinktestCount, 100);
    EXPECT_EQ(s.activeIsSkylaneAp, 1);
    // The correction turns the small size into 512 at the next start.
    EXPECT_EQ(s.corrected().activeLinktestPacketSize, 512);
}

// Each case reopens the dialog. After the refused OK the dialog stays open, so the modal run ends
// as cancel, with the range message shown and the focus on the matching edit.
TEST_F(ActiveSetupTest, NumbersOutOfRangeAreRefusedWithTheirMessage) {
    using F = CActiveModeSetupDialog;
    const std::vector<std::tuple<F::Field, std::string, std::string, int>> cases = {
        {F::kCount, "1000", "Please enter an integer between 1 and 999.", F::kCountEdit},
        {F::kSize, "0", "Please enter an integer between 1 and 1450.", F::kSizeEdit},
        {F::kDelay, "2049", "Please enter an integer between 1 and 2048.", F::kDelayEdit},
        {F::kThreshold, "101", "Please enter an integer between 0 and 100.", F::kThresholdEdit},
    };
    for (const auto& [field, text, message, focus] : cases) {
        SCOPED_TRACE(text);
        const int result = runSetup([&](F& d) {
            d.setFieldText(field, text);
            d.onCommand(desktop::kIdOk);
            EXPECT_EQ(d.takeFocusRequest(), focus);
        });
        EXPECT_EQ(result, desktop::kIdCancel);
        EXPECT_EQ(rig.desktop.messages().back().text, message);
    }
}

TEST_F(ActiveSetupTest, AFixedRateAndAdHocMode) {
    // A fixed 2M rate and ad hoc mode, both set in the card's configuration.
    CfgX200 cfg = testing::typicalConfig();
    cfg.setFixedRate(rate::k2M);
    cfg.setOperatingMode(opmode::kAdHoc);
    rig.card.setConfig(cfg);
    rig.app->settings.activeModeDestinationMacAddress = "00:40:96:01:02:03";
    rig.app->settings.activeIsSkylaneAp = 0;
    runSetup([&](CActiveModeSetupDialog& d) {
        for (int i = 0; i < 5; ++i) {
            // Under a fixed rate, only that rate's choice is enabled and selected.
            EXPECT_EQ(d.rateEnabled(i), i == 2) << i;
        }
        EXPECT_EQ(d.rateIndex(), 2);
        // In ad hoc mode the box is checked and disabled, and the configured destination is shown
        // as saved.
        EXPECT_TRUE(d.skylaneAp());
        EXPECT_FALSE(d.skylaneApEnabled());
        EXPECT_EQ(d.destinationText(), "00:40:96:01:02:03");
    });
    // The dialog closes without OK, so the data-rate setting stays at 4.
    EXPECT_EQ(rig.app->settings.activeLinktestDataRate, 4);
}

}  // namespace
}  // namespace corvex::kestra
