// The statistics window without a screen, on virtual time: the command's
// checks, what the window reads when it opens, both columns of a record whose
// every counter is different, up times and counters past 2^31, ticks,
// pause, reset (refused, failed, while paused, after removal) and closing.
#include "kestra/reports/statistics_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <sstream>

#include "kestra/core/testing/kestra_rig.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;

using testing::KestraRig;

// The window's refresh period; the fixture stores it as the screen update time, and timerRunning
// checks that the timer carries it.
constexpr std::uint32_t kPeriodMs = 1000;

// Breaks a column's text at newlines; a final newline adds no empty line, because getline ends the
// loop there.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Label -> value of one column pair as shown, line beside line.
std::map<std::string, std::string> shown(const std::string& labelText,
                                         const std::string& valueText) {
    // Labels pair with values by line; a label with no matching value line maps to a marker text,
    // and a repeated label keeps only its last value.
    const auto labels = split(labelText);
    const auto values = split(valueText);
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        out[labels[i]] = i < values.size() ? values[i] : "(no value line)";
    }
    return out;
}

// Every counter holds its own offset, so a counter read from the wrong
// place shows the wrong number.
Statistics32 offsetStats() {
    Statistics32 s;
    s.setLength(Statistics32::kSize);
    // Counter i holds kFirstCounter + 4 × i, so each shown number tells where it was read from;
    // the up time is then set apart to 3723 s, shown as 01:02:03.
    for (std::size_t i = 0; i < Statistics32::kCounterCount; ++i) {
        s.setCounter(i, static_cast<std::uint32_t>(Statistics32::kFirstCounter + 4 * i));
    }
    s.setValue(Statistics32::kUpTimeSeconds, 3723);
    return s;
}

Statistics32 statsWith(Statistics32::U32 counter, std::uint32_t value) {
    // Starts from typical counters with zero up time and overrides one value.
    Statistics32 s = testing::typicalStats(0);
    s.setValue(counter, value);
    return s;
}

class StatisticsDialogTest : public ::testing::Test {
  protected:
    StatisticsDialogTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.app->settings.screenUpdateTime = kPeriodMs;
        // The current counters (GetStats) and the totals (RID 0xFF68) differ.
        current(testing::typicalStats(3723));
        // The totals carry 200000 s of up time, shown as "2 days, 07:33:20" (2 × 86400 s plus
        // 27200 s, which is 7 h 33 min 20 s), against 3723 s in the current counters.
        rig.card.setStats(testing::typicalStats(200000));
    }

    // Sets what the window reads as its current counters.
    void current(const Statistics32& s) { rig.card.setRecord(rid::kStats32Delta, s); }

    // Runs the command; `script` runs while the window is open, with its
    // window. Returns the window's result (nothing when it did not open).
    std::optional<int> run(
        const std::function<void(CStatisticsDialog&, fake::FakeWindow&)>& script = {}) {
        // The handler runs inside statisticsCommand while the window is open, so the references it
        // captures only need to live through that call.
        rig.desktop.onDialog(
            CStatisticsDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& window) {
                dialog = static_cast<CStatisticsDialog*>(&d);
                window_ = &window;
                if (script) {
                    script(*dialog, window);
                }
                // What the window showed as it closed.
                texts = {dialog->receiveLabels(), dialog->receiveValues(), dialog->transmitLabels(),
                         dialog->transmitValues(), dialog->pauseText()};
                // Built after the script has run, so these maps hold the window's last texts
                // before it closed.
                receive = shown(texts[0], texts[1]);
                transmit = shown(texts[2], texts[3]);
                // Cleared because the window object is not used after the handler returns; window_
                // stays set so the result can still be read.
                dialog = nullptr;
            });
        statisticsCommand(*rig.app, nullptr);
        // window_ stays null when statisticsCommand did not open the window.
        if (window_ == nullptr) {
            return std::nullopt;
        }
        return window_->result();
    }

    // Advances the virtual clock by one refresh period, so the window's timer fires once.
    void tick() { rig.clock.advance(kPeriodMs * 1000); }
    // The timer counts as running only when set with the configured period.
    static bool timerRunning(const fake::FakeWindow& w) {
        return w.timerPeriod(CStatisticsDialog::kTimer) == kPeriodMs;
    }

    KestraRig rig;
    // The window while it is open.
    CStatisticsDialog* dialog = nullptr;
    fake::FakeWindow* window_ = nullptr;
    // Receive labels and values, transmit labels and values, the pause text.
    std::array<std::string, 5> texts;
    std::map<std::string, std::string> receive;
    std::map<std::string, std::string> transmit;
};

TEST_F(StatisticsDialogTest, TheCommandNeedsAnAdapterAndCountersItCanRead) {
    struct Case {
        const char* what;
        int type;
        bool getStatsFails;
        bool opens;
        bool warns;
    };
    // Only a missing adapter warns; another adapter type or unreadable counters refuse without a
    // message.
    for (const Case& c :
         {Case{"no adapter", adaptertype::kNone, false, false, true},
          Case{"another adapter type", 3, false, false, false},
          Case{"counters unreadable", adaptertype::kSupported, true, false, false},
          Case{"a supported adapter", adaptertype::kSupported, false, true, false}}) {
        // Each case gets its own rig, so failures, messages and calls from earlier cases do not
        // carry over.
        KestraRig r;
        r.typicalAdapter();
        r.app->adapter.type = c.type;
        if (c.getStatsFails) {
            r.card.fail("GetStats");
        }
        r.card.clearCalls();
        // Command 1 ends the window at once if it opens.
        r.desktop.onDialog(CStatisticsDialog::kDialogId,
                           [](desktop::Dialog& d, fake::FakeWindow&) { d.onCommand(1); });
        statisticsCommand(*r.app, nullptr);
        // Whether the window opened is judged by the desktop having created a window for the
        // dialog id.
        const bool opened = r.desktop.lastWindow(CStatisticsDialog::kDialogId) != nullptr;
        EXPECT_EQ(opened, c.opens) << c.what;
        ASSERT_EQ(r.desktop.messages().size(), c.warns ? 1u : 0u) << c.what;
        if (c.warns) {
            EXPECT_EQ(r.desktop.messages()[0].text, kNoAdaptersFound);
            EXPECT_EQ(r.desktop.beeps(), std::vector<desktop::Beep>{desktop::Beep::Warning});
        }
        // For a supported adapter the radio state is read first and its result does not stop the
        // command, then the counters follow; other types never reach the card.
        if (c.type == adaptertype::kSupported) {
            // The radio state first, its answer aside; then the counters.
            ASSERT_GE(r.card.calls().size(), 2u) << c.what;
            EXPECT_EQ(r.card.calls()[0], "GetRadioState") << c.what;
            EXPECT_EQ(r.card.calls()[1], "GetStats") << c.what;
        } else {
            EXPECT_TRUE(r.card.calls().empty()) << c.what;
        }
    }
}

TEST_F(StatisticsDialogTest, OpeningReadsBothRecordsAndShowsEveryLineBesideItsLabel) {
    current(offsetStats());
    rig.card.clearCalls();
    bool runningWhileOpen = false;
    EXPECT_EQ(run([&](CStatisticsDialog&, fake::FakeWindow& w) {
                  // The running flag and the timer are checked while the window is open, before it
                  // ends.
                  runningWhileOpen = rig.app->refreshRunning == 1 && timerRunning(w);
                  EXPECT_EQ(w.title(), "WL2250 Statistics");
                  EXPECT_EQ(w.centredCount(), 1);
              }),
              desktop::kIdCancel);
    EXPECT_TRUE(runningWhileOpen);
    // Opening reads the radio state and the counters for the command's check, the counters again
    // for the window, then the cumulative record at its full size.
    EXPECT_EQ(rig.card.calls(), (std::vector<std::string>{
                                    "GetRadioState", "GetStats", "GetStats",
                                    recordReadCall(rid::kStats32Cumulative, Statistics32::kSize)}));

    // Each column heading is followed by a line of 27 dashes.
    const std::string dashes(27, '-');
    EXPECT_EQ(texts[0],
              "Receive Statistics\n" + dashes +
                  "\nMulticast Packets Received\nBroadcast Packets Received\n"
                  "Unicast Packets Received\nBytes Received\nBeacons Received\n"
                  "Total Packets Received OK\nDuplicate Packets Received\nOverrun Errors\n"
                  "PLCP CRC Errors\nPLCP Format Errors\nPLCP Length Errors\nMAC CRC Errors\n"
                  "Partial Packets Received\nSSID Mismatches\nAP Mismatches\n"
                  "Data Rate Mismatches\nAuthentication Rejects\nAuthentication T/O\n"
                  "Association Rejects\nAssociation T/O\nPackets Aged\nUp Time (hh:mm:ss)\n"
                  "Total Up Time (days, hh:mm:ss)");
    // The two empty lines face the heading and the dash line; every value is "=" and four spaces,
    // e.g. 176 for the first receive counter; the up time comes from the current record and the
    // total from the cumulative one.
    EXPECT_EQ(texts[1],
              "\n\n=    176\n=    180\n=    184\n=    372\n=    96\n=    24\n=    120\n"
              "=    4\n=    8\n=    12\n=    16\n=    20\n=    124\n=    228\n=    232\n"
              "=    236\n=    240\n=    244\n=    248\n=    252\n=    132\n=    01:02:03\n"
              "=    2 days, 07:33:20");
    EXPECT_EQ(texts[2],
              "Transmit Statistics\n" + dashes +
                  "\nMulticast Packets Transmitted\nBroadcast Packets Transmitted\n"
                  "Unicast Packets Transmitted\nBytes Transmitted\nBeacons Transmitted\n"
                  "Ack Packets Transmitted\nRTS Packets Transmitted\nCTS Packets Transmitted\n"
                  "Single Collisions\nMultiple Collisions\nPackets No Deferral\n"
                  "Packets Deferred Protocol\nPackets Deferred Energy Detect\n"
                  "Packets Retry Long\nPackets Retry Short\nPackets Max Retries\n"
                  "Packets Ack Received\nPackets No Ack Received\nPackets CTS Received\n"
                  "Packets No CTS Received\nPackets Aged");
    EXPECT_EQ(texts[3],
              "\n\n=    160\n=    164\n=    168\n=    368\n=    92\n=    64\n=    68\n"
              "=    72\n=    100\n=    104\n=    108\n=    112\n=    116\n=    36\n=    40\n"
              "=    44\n=    56\n=    48\n=    60\n=    52\n=    128");
    // Not paused, so the button offers Pause.
    EXPECT_EQ(texts[4], "&Pause");
    EXPECT_EQ(rig.app->refreshRunning, 1);
}

TEST_F(StatisticsDialogTest, UpTimesInDaysAndClockDigits) {
    struct Case {
        std::uint32_t seconds;
        const char* label;  // after "Up Time "
        const char* value;
    };
    // Boundaries: 86399 s is the last time without days, 86400 s the first with "1 day", 172800 s
    // the first plural.
    for (const Case& c :
         {Case{0, "(hh:mm:ss)", "=    00:00:00"}, Case{86399, "(hh:mm:ss)", "=    23:59:59"},
          Case{86400, "(days, hh:mm:ss)", "=    1 day, 00:00:00"},
          Case{90061, "(days, hh:mm:ss)", "=    1 day, 01:01:01"},
          Case{172800, "(days, hh:mm:ss)", "=    2 days, 00:00:00"}}) {
        // Both records carry the same seconds, so the up time and total up time lines must agree.
        current(testing::typicalStats(c.seconds));
        rig.card.setStats(testing::typicalStats(c.seconds));
        // Closing with OK at once still leaves the texts of the opening refresh.
        run([](CStatisticsDialog& d, fake::FakeWindow&) { d.onCommand(desktop::kIdOk); });
        EXPECT_EQ(receive[std::string("Up Time ") + c.label], c.value) << c.seconds;
        EXPECT_EQ(receive[std::string("Total Up Time ") + c.label], c.value) << c.seconds;
    }
}

TEST_F(StatisticsDialogTest, CountersPast2To31ReadAsUnsigned) {
    Statistics32 s = statsWith(Statistics32::kRxBytes, 0x80000000u);
    s.setValue(Statistics32::kTxBytes, 0xFFFFFFFFu);
    s.setValue(Statistics32::kUpTimeSeconds, 0xFFFFFFFFu);
    current(s);
    run();
    EXPECT_EQ(receive["Bytes Received"], "=    2147483648");
    EXPECT_EQ(transmit["Bytes Transmitted"], "=    4294967295");
    // 4294967295 s is 49710 days with 23295 s left, i.e. 06:28:15; a signed read could not give
    // this.
    EXPECT_EQ(receive["Up Time (days, hh:mm:ss)"], "=    49710 days, 06:28:15");
}

TEST_F(StatisticsDialogTest, TicksWriteValuesAlwaysAndLabelsOnlyWhenTheDayCountChanges) {
    std::vector<int> labelWrites;
    std::vector<std::string> upTimes;
    const auto note = [&](CStatisticsDialog& d) {
        labelWrites.push_back(d.receiveLabelWrites());
        upTimes.push_back(shown(d.receiveLabels(), d.receiveValues())["Up Time (hh:mm:ss)"] +
                          shown(d.receiveLabels(), d.receiveValues())["Up Time (days, hh:mm:ss)"]);
    };
    run([&](CStatisticsDialog& d, fake::FakeWindow& w) {
        note(d);
        // 86398 s stays below a day, so only the value changes and the label count stays at 1.
        current(testing::typicalStats(86398));
        tick();
        note(d);
        // Crossing into the first day changes the up time label, the one rewrite of the label
        // column, moving its count from 1 to 2.
        current(testing::typicalStats(86402));
        tick();
        note(d);
        // A failed read of the totals skips the refresh; a failed GetStats
        // does not.
        current(testing::typicalStats(86403));
        // The value stays "1 day, 00:00:02" after this tick because the refresh is skipped,
        // although the current record has moved on.
        rig.card.fail(recordReadCall(rid::kStats32Cumulative), 1);
        tick();
        note(d);
        // With GetStats failing once, the refresh still runs and shows 00:00:03.
        rig.card.fail("GetStats", 1);
        tick();
        note(d);
        // The transmit column has no up time line, so its labels are written only once.
        EXPECT_EQ(d.transmitLabelWrites(), 1);
        EXPECT_TRUE(timerRunning(w));
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(labelWrites, (std::vector<int>{1, 1, 2, 2, 2}));
    EXPECT_EQ(upTimes,
              (std::vector<std::string>{"=    01:02:03", "=    23:59:58", "=    1 day, 00:00:02",
                                        "=    1 day, 00:00:02", "=    1 day, 00:00:03"}));
    EXPECT_EQ(window_->result(), desktop::kIdOk);
    // Closing with OK also stops the timer.
    EXPECT_FALSE(window_->timerPeriod(CStatisticsDialog::kTimer).has_value());
}

TEST_F(StatisticsDialogTest, PauseStopsTheTimerAndContinueRestartsIt) {
    run([&](CStatisticsDialog& d, fake::FakeWindow& w) {
        d.onCommand(CStatisticsDialog::kPause);
        EXPECT_EQ(w.title(), "WL2250 Statistics - Paused");
        EXPECT_EQ(d.pauseText(), "&Continue");
        EXPECT_FALSE(w.timerPeriod(CStatisticsDialog::kTimer).has_value());
        // Pausing stops the timer and clears the application's running flag.
        EXPECT_EQ(rig.app->refreshRunning, 0);
        const std::size_t reads = rig.card.countOf("GetStats");
        tick();
        tick();
        // Ticks while paused must not read the counters.
        EXPECT_EQ(rig.card.countOf("GetStats"), reads) << "no refresh while paused";

        d.onCommand(CStatisticsDialog::kPause);
        EXPECT_EQ(w.title(), "WL2250 Statistics");
        EXPECT_EQ(d.pauseText(), "&Pause");
        EXPECT_TRUE(timerRunning(w));
        EXPECT_EQ(rig.app->refreshRunning, 1);
        tick();
        // One tick after continuing gives exactly one more read.
        EXPECT_EQ(rig.card.countOf("GetStats"), reads + 1);
        // The third press pauses again, so the window closes while paused.
        d.onCommand(CStatisticsDialog::kPause);
        d.onCommand(desktop::kIdCancel);
    });
    EXPECT_EQ(window_->result(), desktop::kIdCancel);
    EXPECT_EQ(rig.app->refreshRunning, 1) << "closing sets the running flag";
}

TEST_F(StatisticsDialogTest, ResetClearsTwiceShowsWhatItLeftAndAlwaysLeavesTheWindowRunning) {
    Statistics32 cleared = testing::typicalStats(0);
    // The clearing read returns 7 beacons and the plain current read 900, so the shown value tells
    // which read the window used.
    cleared.setValue(Statistics32::kRxBeacons, 7);
    rig.card.setRecord(rid::kStats32DeltaClear, cleared);
    current(statsWith(Statistics32::kRxBeacons, 900));
    // Runs once from the running state and once from paused; both must end unpaused with the timer
    // running.
    for (const bool pausedFirst : {false, true}) {
        run([&](CStatisticsDialog& d, fake::FakeWindow& w) {
            if (pausedFirst) {
                d.onCommand(CStatisticsDialog::kPause);
            }
            rig.card.clearCalls();
            d.onCommand(CStatisticsDialog::kReset);
            EXPECT_EQ(rig.card.calls(),
                      (std::vector<std::string>{"IsInserted", "ResetStats", "ResetStats"}));
            // Straight after the reset the window shows what the clearing read left.
            EXPECT_EQ(shown(d.receiveLabels(), d.receiveValues())["Beacons Received"], "=    7");
            EXPECT_EQ(w.title(), "WL2250 Statistics");
            EXPECT_EQ(d.pauseText(), "&Pause");
            EXPECT_TRUE(timerRunning(w));
            EXPECT_EQ(rig.app->refreshRunning, 1);
            tick();
            // The next tick shows the current counters again.
            EXPECT_EQ(shown(d.receiveLabels(), d.receiveValues())["Beacons Received"], "=    900");
            d.onCommand(desktop::kIdOk);
        });
        EXPECT_EQ(window_->result(), desktop::kIdOk) << pausedFirst;
        // Neither run may warn; the same rig's messages are checked after each run.
        EXPECT_TRUE(rig.desktop.messages().empty());
    }
}

TEST_F(StatisticsDialogTest, AFailedResetClosesTheWindowWithoutAWord) {
    std::size_t resets = 0;
    EXPECT_EQ(run([&](CStatisticsDialog& d, fake::FakeWindow&) {
                  // Only the first ResetStats fails.
                  rig.card.fail("ResetStats", 1);
                  d.onCommand(CStatisticsDialog::kReset);
                  resets = rig.card.countOf("ResetStats");
              }),
              CStatisticsDialog::kAdapterGone);
    EXPECT_EQ(resets, 1u) << "no second reset after a failed first";
    EXPECT_FALSE(window_->timerPeriod(CStatisticsDialog::kTimer).has_value());
    EXPECT_TRUE(rig.desktop.messages().empty());
    // Even after the failed reset closes the window, the running flag is set.
    EXPECT_EQ(rig.app->refreshRunning, 1);
}

// The driver host keeps resets to privileged users: a refusal is the user's
// limit, so the window says who may reset and keeps showing the counters.
TEST_F(StatisticsDialogTest, AResetRefusedToTheUserIsWarnedAboutAndTheWindowRunsOn) {
    // Failures now report access denied, which the window treats as the user's limit rather than a
    // lost adapter.
    rig.card.failureLastError = radiocard::kErrorAccessDenied;
    bool runningAfter = false;
    std::string captionAfter;
    run([&](CStatisticsDialog& d, fake::FakeWindow& w) {
        d.onCommand(CStatisticsDialog::kPause);
        rig.card.fail("ResetStats", 1);
        d.onCommand(CStatisticsDialog::kReset);
        // Captured straight after the refused reset; the reset also lifts the pause set just
        // before it.
        runningAfter = timerRunning(w) && rig.app->refreshRunning == 1 && !w.ended() &&
                       d.pauseText() == "&Pause";
        captionAfter = w.title();
        // If the window ended anyway, no tick or command is sent to it, and the checks after run
        // fail on runningAfter.
        if (w.ended()) {
            return;
        }
        const std::size_t reads = rig.card.countOf("GetStats");
        tick();
        EXPECT_EQ(rig.card.countOf("GetStats"), reads + 1) << "still refreshing";
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(window_->result(), desktop::kIdOk);
    EXPECT_TRUE(runningAfter);
    EXPECT_EQ(captionAfter, "WL2250 Statistics");
    EXPECT_EQ(rig.card.countOf("ResetStats"), 1u);
    ASSERT_EQ(rig.desktop.messages().size(), 1u);
    EXPECT_EQ(rig.desktop.messages()[0].text, CStatisticsDialog::resetRefusedText());
    // The warning names the group allowed to reset.
    EXPECT_NE(rig.desktop.messages()[0].text.find("corvexadm"), std::string::npos);
    EXPECT_EQ(rig.desktop.messages()[0].options.icon, desktop::MsgIcon::Warning);
}

// Taken out while paused, the window waits for the user; Reset then asks
// nothing of the absent adapter, refreshes, restarts the timer, and the next
// tick closes the window.
TEST_F(StatisticsDialogTest, RemovedWhilePausedThenResetThenTheNextTickCloses) {
    std::vector<std::string> callsOfReset;
    bool openAfterReset = false;
    EXPECT_EQ(run([&](CStatisticsDialog& d, fake::FakeWindow& w) {
                  d.onCommand(CStatisticsDialog::kPause);
                  // The card is marked removed while paused; with the timer stopped, the ticks
                  // that follow notice nothing.
                  rig.card.inserted = false;
                  tick();
                  tick();
                  EXPECT_FALSE(w.ended()) << "paused, nothing notices";
                  rig.card.clearCalls();
                  d.onCommand(CStatisticsDialog::kReset);
                  callsOfReset = rig.card.calls();
                  openAfterReset = !w.ended() && timerRunning(w) && d.pauseText() == "&Pause";
                  // The timer that Reset restarted fires, finds the adapter gone and closes with
                  // kAdapterGone.
                  tick();
              }),
              CStatisticsDialog::kAdapterGone);
    // With the adapter absent, Reset stops after the presence check and resets nothing.
    EXPECT_EQ(callsOfReset, std::vector<std::string>{"IsInserted"});
    EXPECT_TRUE(openAfterReset);
    EXPECT_FALSE(window_->timerPeriod(CStatisticsDialog::kTimer).has_value());
    EXPECT_TRUE(rig.desktop.messages().empty());
}

TEST_F(StatisticsDialogTest, HelpOpensItsOwnTopic) {
    // Help asks the desktop for exactly one topic, compared as its text.
    run([](CStatisticsDialog& d, fake::FakeWindow&) { d.onCommand(CStatisticsDialog::kHelp); });
    EXPECT_EQ(rig.desktop.helpShown(), std::vector<std::string>{"0x20091"});
}

}  // namespace
}  // namespace corvex::kestra
