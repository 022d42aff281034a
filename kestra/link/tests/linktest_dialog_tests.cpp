// The linktest window on the fake desktop with the scripted card on virtual
// time: the ping it starts and always ends, the three columns and their
// percentages, the settings it stores, the opening command's messages and
// the export of its rows.
#include "kestra/link/linktest_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kestra/core/testing/kestra_rig.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;

// getline drops the empty line after a final newline, so it is added back. "a\nb\n" gives "a",
// "b", "", and "" gives no lines at all. Columns can then be compared line for line whatever their
// endings.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    if (!text.empty() && text.back() == '\n') {
        lines.emplace_back();
    }
    return lines;
}

// Label -> the Current column's line beside it.
std::map<std::string, std::string> currentColumn(const CLinktestDialog& d) {
    // Label and value are paired by line index. A size mismatch fails the test, but pairing stops
    // at the shorter column, and blank label lines such as the gaps between sections add no entry.
    const auto labels = split(d.labels());
    const auto values = split(d.current());
    EXPECT_EQ(labels.size(), values.size());
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
        if (!labels[i].empty()) {
            out[labels[i]] = values[i];
        }
    }
    return out;
}

// Each test starts with a supported adapter, the typical signal table and counters of 1000
// received, 2000 sent and 7 failed. interfaceFor returns tap, which stays empty until a test sets
// it, so by default only the host's ping through radioctl is tried.
class LinktestTest : public ::testing::Test {
  public:
    LinktestTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.app->scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
        routes.radioctl = "/opt/corvex/radioctl";
        routes.interfaceFor = [this](const MacAddress&) { return tap; };
        setCounters(1000, 2000, 7);
    }

    // Starts from the typical statistics each time, so only the three unicast counters differ from
    // them. The card reports the new values on its next read.
    void setCounters(std::uint32_t rx, std::uint32_t tx, std::uint32_t failed) {
        Statistics32 stats = testing::typicalStats();
        stats.setValue(Statistics32::kRxUnicast, rx);
        stats.setValue(Statistics32::kTxUnicast, tx);
        stats.setValue(Statistics32::kTxFailed, failed);
        rig.card.setStats(stats);
    }

    // Runs the window; `script` runs while it is open. Returns its result.
    int run(const std::function<void(CLinktestDialog&, fake::FakeWindow&)>& script = {}) {
        // A fresh window each call, so nothing but what the app keeps carries from one run to the
        // next.
        dialog = std::make_unique<CLinktestDialog>(*rig.app, routes);
        // The script runs once the fake desktop opens this dialog id, while runModal is still in
        // progress, so the references it captures stay valid.
        rig.desktop.onDialog(CLinktestDialog::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow& window) {
                                 if (script) {
                                     script(*dialog, window);
                                 }
                             });
        return rig.desktop.runModal(*dialog);
    }

    // Advances the virtual clock far enough for the window's timer to fire, so the window takes a
    // sample.
    void tick() { rig.clock.advance(1'000'000); }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : rig.desktop.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    KestraRig rig;
    link::PingRoutes routes;
    std::optional<std::string> tap;
    std::unique_ptr<CLinktestDialog> dialog;
};

TEST_F(LinktestTest, FourRepliesOfFourEndAt100PercentThroughTheHostsPing) {
    run([&](CLinktestDialog& d, fake::FakeWindow& w) {
        // The access point's address from the status, the registry's count
        // and size.
        EXPECT_EQ(d.addressText(), "192.168.10.1");
        EXPECT_EQ(d.countText(), "100");
        EXPECT_EQ(d.sizeText(), "64");
        // Typing into the edits moves the sliders to match, as the next two checks show.
        d.setCountText("4");
        d.setSizeText("100");
        EXPECT_EQ(d.countSlider(), 4);
        EXPECT_EQ(d.sizeSlider(), 100);
        // With no tap interface the only route is the host's ping: adapter 0, count 4 and size
        // 100, to the access point's address.
        d.onCommand(CLinktestDialog::kStart);
        ASSERT_TRUE(d.running());
        EXPECT_EQ(d.startText(), "&Stop");
        EXPECT_FALSE(d.upperMeter().hidden);
        EXPECT_EQ(w.timerPeriod(CLinktestDialog::kTimer), 1000u);
        ASSERT_EQ(rig.desktop.programs().size(), 1u);
        EXPECT_EQ(rig.desktop.programs().at(1).argv,
                  (std::vector<std::string>{"/opt/corvex/radioctl", "--adapter", "0", "ping", "-c",
                                            "4", "-s", "100", "192.168.10.1"}));
        // While it runs: counts only, the percent lines empty in every column.
        setCounters(1002, 2002, 7);
        // 2 received since the start (1002 - 1000) shows as a count; the percentages wait for the
        // ping to end.
        tick();
        auto col = currentColumn(d);
        EXPECT_EQ(col["Packets Received OK"], "=    2");
        EXPECT_EQ(col.count("Percent Packets Received OK"), 0u);
        EXPECT_EQ(split(d.labels()).size(), split(d.cumulative()).size());

        setCounters(1004, 2004, 7);
        // The ping ends by itself, and the next tick sees it, stops the test and writes the
        // percentages. 4 of 4 received and no new failures (7 - 7) give 100 and 100.
        rig.desktop.endProgram(1);
        tick();
        EXPECT_FALSE(d.running());
        EXPECT_EQ(d.startText(), "&Start");
        EXPECT_TRUE(d.upperMeter().hidden) << "the tick's end of the ping hides the meters";
        EXPECT_FALSE(w.timerPeriod(CLinktestDialog::kTimer).has_value());
        col = currentColumn(d);
        EXPECT_EQ(col["Percent Packets Received OK"], "=    100%");
        EXPECT_EQ(col["Percent Packets Transmitted OK"], "=    100%");
        EXPECT_EQ(col["Status"], "=    Associated");
        EXPECT_EQ(col["Current Link Speed"], "=    11 Mbps");
        EXPECT_EQ(col["Associated Access Point Name"], "=    Lobby");
        EXPECT_EQ(col["Associated Access Point MAC"], "=    00:1D:7A:A0:00:01");
        const auto labels = split(d.labels());
        const auto current = split(d.current());
        const auto cumulative = split(d.cumulative());
        EXPECT_EQ(labels[1], std::string(27, '-'));
        EXPECT_EQ(current[0], "                 Current");
        EXPECT_EQ(current[1], "  " + std::string(41, '-'));
        EXPECT_EQ(cumulative[0], "    Cumulative Total");
        EXPECT_EQ(cumulative[1], std::string(36, '-'));
        EXPECT_EQ(cumulative[2], "       4");
        EXPECT_EQ(labels[5], "Transmit Statistics");
        EXPECT_EQ(d.ratingLabel(), "Overall Link Quality");
        EXPECT_EQ(d.meterLabels(), "Current Signal Strength\n\nCurrent Signal Quality");
    });
    // A ping that ended on its own is not terminated again.
    EXPECT_FALSE(rig.desktop.programs().at(1).terminated);
}

TEST_F(LinktestTest, PercentTransmittedIsZeroWhenFailuresReachTheCount) {
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.setCountText("4");
        d.onCommand(CLinktestDialog::kStart);
        // 6 new failures against a count of 4 would leave -2 sent, so the percent is held at 0
        // while received stays at 100.
        setCounters(1004, 2004, 7 + 6);
        rig.desktop.endProgram(1);
        tick();
        const auto col = currentColumn(d);
        EXPECT_EQ(col.at("Percent Packets Transmitted OK"), "=    0%");
        EXPECT_EQ(col.at("Percent Packets Received OK"), "=    100%");
    });
}

TEST_F(LinktestTest, RefusedFieldsGetTheirMessagesFocusAndNoPing) {
    struct Case {
        std::string address, count, size;
        bool continuous;
        std::string message;
        int focus;
    };
    const Case cases[] = {
        {"", "4", "100", false, "You must specify an IP address before running a linktest!",
         CLinktestDialog::kAddress},
        {"10.0.0.256", "4", "100", false, "Please enter a valid IP Address",
         CLinktestDialog::kAddress},
        {"0.0.0.0", "4", "100", false, "Please enter a valid IP Address",
         CLinktestDialog::kAddress},
        {"10.0.0.1", "0", "100", false, "Please enter an integer between 1 and 1000.",
         CLinktestDialog::kCountEdit},
        {"10.0.0.1", "1001", "100", false, "Please enter an integer between 0 and 1000.",
         CLinktestDialog::kCountEdit},
        {"10.0.0.1", "4", "2049", false, "Please enter an integer between 0 and 2048.",
         CLinktestDialog::kSizeEdit},
        {"10.0.0.1", "4", "x", false, "Please enter an integer between 0 and 2048.",
         CLinktestDialog::kSizeEdit},
    };
    // Each case opens a fresh window with one bad field. Start must leave exactly one message,
    // move the focus to that field and start no program.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + c.count + " " + c.size);
        // Messages build up over the cases, so the count is taken before each one.
        const std::size_t before = rig.desktop.messages().size();
        run([&](CLinktestDialog& d, fake::FakeWindow&) {
            d.setAddressText(c.address);
            d.setCountText(c.count);
            d.setSizeText(c.size);
            d.setContinuous(c.continuous);
            d.onCommand(CLinktestDialog::kStart);
            EXPECT_FALSE(d.running());
            EXPECT_EQ(d.takeFocusRequest(), c.focus);
        });
        ASSERT_EQ(rig.desktop.messages().size(), before + 1);
        EXPECT_EQ(rig.desktop.messages().back().text, c.message);
        EXPECT_TRUE(rig.desktop.programs().empty());
    }
}

TEST_F(LinktestTest, ContinuousRunsWithoutACountAndLeadingZerosAreDropped) {
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        // Continuous disables the count edit and drops -c from the ping. Start writes the address
        // back into its field in normal form.
        d.onCommand(CLinktestDialog::kContinuous);
        EXPECT_TRUE(d.continuous());
        EXPECT_FALSE(d.countEnabled());
        d.setAddressText("010.000.000.001");
        d.onCommand(CLinktestDialog::kStart);
        EXPECT_EQ(d.addressText(), "10.0.0.1");
    });
    ASSERT_EQ(rig.desktop.programs().size(), 1u);
    EXPECT_EQ(rig.desktop.programs().at(1).argv,
              (std::vector<std::string>{"/opt/corvex/radioctl", "--adapter", "0", "ping", "-s",
                                        "64", "10.0.0.1"}));
    EXPECT_TRUE(rig.desktop.programs().at(1).terminated) << "Cancel ended it";
}

// Every way the test ends, ends the ping.
TEST_F(LinktestTest, ThePingEndsWheneverTheTestDoes) {
    struct Case {
        const char* name;
        std::function<void(LinktestTest&, CLinktestDialog&)> end;
        int result;
    };
    // A second kStart on a running test is Stop. The status failure and the missing adapter are
    // each undone after one tick, so the next case finds the card as before.
    const Case cases[] = {
        {"Stop", [](LinktestTest&, CLinktestDialog& d) { d.onCommand(CLinktestDialog::kStart); },
         desktop::kIdCancel},
        {"OK", [](LinktestTest&, CLinktestDialog& d) { d.onCommand(desktop::kIdOk); },
         desktop::kIdOk},
        {"Cancel", [](LinktestTest&, CLinktestDialog& d) { d.onCommand(desktop::kIdCancel); },
         desktop::kIdCancel},
        {"status unreadable",
         [](LinktestTest& t, CLinktestDialog&) {
             t.rig.card.fail(corvex::testing::recordReadCall(rid::kStatus));
             t.tick();
             t.rig.card.heal(corvex::testing::recordReadCall(rid::kStatus));
         },
         desktop::kIdCancel},
        {"adapter gone",
         [](LinktestTest& t, CLinktestDialog&) {
             t.rig.app->adapter.type = adaptertype::kNone;
             t.tick();
             t.rig.app->adapter.type = adaptertype::kSupported;
         },
         CLinktestDialog::kAdapterGone},
        {"program exit", [](LinktestTest& t, CLinktestDialog&) { t.rig.app->endProgram(0); },
         desktop::kIdCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Programs are numbered from 1 and build up across the cases, so this case's ping takes
        // the next handle.
        const std::size_t handle = rig.desktop.programs().size() + 1;
        bool idleAfter = false;
        const int result = run([&](CLinktestDialog& d, fake::FakeWindow&) {
            d.onCommand(CLinktestDialog::kStart);
            ASSERT_TRUE(d.running());
            c.end(*this, d);
            // Read inside the script, while the window is still open, so it checks the state the
            // ending left and not the state after closing.
            idleAfter = !d.running() && !d.ping();
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(rig.desktop.programs().size(), handle);
        EXPECT_TRUE(rig.desktop.programs().at(static_cast<int>(handle)).terminated);
        EXPECT_FALSE(rig.desktop.programs().at(static_cast<int>(handle)).running);
        EXPECT_TRUE(idleAfter);
    }
}

TEST_F(LinktestTest, TheExitRoutineEndsAPingOfAWindowStillOpen) {
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.onCommand(CLinktestDialog::kStart);
        // exitInstance ends the ping even though the window has not closed.
        rig.app->exitInstance();
        EXPECT_TRUE(rig.desktop.programs().at(1).terminated);
    });
}

TEST_F(LinktestTest, APingThatCannotStartFallsBackThenWarnsAndReturnsToIdle) {
    // The system's ping through the TAP, then the host's when it cannot start.
    tap = "tap0";
    // The first start fails. The system ping through tap0 is tried first, then the host's ping
    // starts as program 1: the failed start gets no handle and shows no message.
    rig.desktop.failNextStart("Permission denied");
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.onCommand(CLinktestDialog::kStart);
        EXPECT_TRUE(d.running());
    });
    ASSERT_EQ(rig.desktop.journalLines("start").size(), 3u);
    EXPECT_EQ(rig.desktop.journalLines("start")[0],
              "start ping -n -c 100 -s 64 -I tap0 192.168.10.1");
    EXPECT_EQ(rig.desktop.programs().at(1).argv.front(), "/opt/corvex/radioctl");
    EXPECT_TRUE(messages().empty());

    // Nothing can start: a warning names the program and the reason.
    routes.forced = "host";
    // With the host's route forced and its start failing, nothing is left to try. The window goes
    // back to idle with the Start text, hidden meters and no timer, and one warning names the
    // program and the reason.
    rig.desktop.failNextStart("No such file or directory");
    run([&](CLinktestDialog& d, fake::FakeWindow& w) {
        d.onCommand(CLinktestDialog::kStart);
        EXPECT_FALSE(d.running());
        EXPECT_EQ(d.startText(), "&Start");
        EXPECT_TRUE(d.upperMeter().hidden);
        EXPECT_FALSE(w.timerPeriod(CLinktestDialog::kTimer).has_value());
    });
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Cannot start the linktest's ping \"/opt/corvex/radioctl\": "
                              "No such file or directory"}));
}

TEST_F(LinktestTest, StartAndOkStoreTheSettingsCancelDoesNotDefaultsReset) {
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.setAddressText("10.0.0.9");
        d.setCountText("7");
        d.onCommand(CLinktestDialog::kStart);
        d.onCommand(CLinktestDialog::kStart);  // Stop stores too
    });
    EXPECT_EQ(rig.app->settings.linktestIpAddress, "10.0.0.9");
    EXPECT_EQ(rig.app->settings.linktestCount, 7u);

    // Cancel keeps the stored count of 7 although 9 was typed.
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.setCountText("9");
        d.onCommand(desktop::kIdCancel);
    });
    EXPECT_EQ(rig.app->settings.linktestCount, 7u);

    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.onCommand(CLinktestDialog::kContinuous);
        // Defaults resets the fields and sliders, clears continuous and re-enables the count; OK
        // then stores these values.
        d.onCommand(CLinktestDialog::kDefaults);
        EXPECT_EQ(d.addressText(), "");
        EXPECT_EQ(d.countText(), "4");
        EXPECT_EQ(d.sizeText(), "100");
        EXPECT_EQ(d.countSlider(), 4);
        EXPECT_EQ(d.sizeSlider(), 100);
        EXPECT_TRUE(d.countEnabled());
        d.setAddressText("10.0.0.2");
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(rig.app->settings.linktestCount, 4u);
    EXPECT_EQ(rig.app->settings.linktestPacketSize, 100u);
    EXPECT_EQ(rig.app->settings.continuousLinktest, 0u);
}

TEST_F(LinktestTest, TheOpeningCommandsMessages) {
    // The first three checks each show their message without opening the window: no adapter, the
    // radio off, then a status in configured mode rather than associated.
    rig.app->adapter.type = adaptertype::kNone;
    linktestCommand(*rig.app, nullptr);
    rig.app->adapter.type = adaptertype::kSupported;
    rig.card.radio = 0;
    linktestCommand(*rig.app, nullptr);
    rig.card.radio = 1;
    StatusRecord st = testing::associatedStatus();
    st.setModeFlags(statusmode::kConfigured);
    rig.card.setStatus(st);
    linktestCommand(*rig.app, nullptr);
    EXPECT_TRUE(rig.desktop.dialogsOpened().empty());
    // Unreadable statistics close the window with -2.
    rig.card.setStatus(testing::associatedStatus());
    // With the status fixed the window does open, but the statistics read fails, which gives the
    // error 32 message.
    rig.card.fail(corvex::testing::recordReadCall(rid::kStats32Cumulative));
    linktestCommand(*rig.app, nullptr);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "No Corvex Wireless Ethernet Adapters Found!",
                  "You cannot run a Linktest because the radio in your WL2250 Wireless "
                  "Ethernet Adapter is not on!",
                  "You cannot run a Linktest because your Corvex Wireless Ethernet Adapter is "
                  "not Associated!",
                  "Error Number (32) - Cannot access the Corvex Wireless Ethernet Adapter! "}));
    EXPECT_EQ(rig.desktop.dialogsOpened(), (std::vector<int>{CLinktestDialog::kDialogId}));
}

TEST_F(LinktestTest, ExportWritesTheRowsWholeByTheFilterChosen) {
    corvex::testing::TempDir dir("linktest-");
    const auto jsonl = (dir.path() / "walk.jsonl").string();
    const auto csv = (dir.path() / "walk.csv").string();
    const auto missing = (dir.path() / "gone" / "walk.csv").string();
    // Three save choices are queued, one for each export: JSON lines with filter 1, CSV with
    // filter 0, and a path inside a directory that does not exist.
    rig.desktop.nextSaveFile(jsonl, 1);
    rig.desktop.nextSaveFile(csv, 0);
    rig.desktop.nextSaveFile(missing, 0);
    run([&](CLinktestDialog& d, fake::FakeWindow&) {
        d.setCountText("4");
        d.onCommand(CLinktestDialog::kStart);
        // 3 received of 4 makes the last row 75 percent received, and no new failures make it 100
        // sent.
        setCounters(1003, 2004, 7);
        rig.desktop.endProgram(1);
        tick();
        ASSERT_EQ(d.log().size(), 2u);
        d.onCommand(CLinktestDialog::kExport);
        d.onCommand(CLinktestDialog::kExport);
        d.onCommand(CLinktestDialog::kExport);
    });
    std::ifstream in(jsonl);
    std::string first, last;
    std::getline(in, first);
    std::getline(in, last);
    // The last line of the JSON lines file holds the final row. The echo field is null since the
    // linktest runs no echo test.
    const auto row = nlohmann::json::parse(last);
    EXPECT_EQ(row["state"], "Associated");
    EXPECT_EQ(row["ap_name"], "Lobby");
    EXPECT_EQ(row["rx_ok"], 3);
    EXPECT_EQ(row["rx_pct"], 75);
    EXPECT_EQ(row["tx_pct"], 100);
    EXPECT_EQ(row["rate_mbps"], 11);
    EXPECT_TRUE(row["echo_status"].is_null());
    EXPECT_TRUE(nlohmann::json::parse(first)["rx_pct"].is_null()) << "no percent while running";

    std::ifstream csvIn(csv);
    std::string header;
    std::getline(csvIn, header);
    // The CSV file opens with the shared session header.
    EXPECT_EQ(header, session::csvHeader());

    // The export into the missing directory creates nothing and leaves one message naming the
    // path. The save box offers two filters.
    EXPECT_FALSE(std::filesystem::exists(missing));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Cannot export the session: Cannot write " + missing),
              std::string::npos)
        << messages()[0];
    EXPECT_EQ(rig.desktop.fileRequests().front().filters.size(), 2u);
}

}  // namespace
}  // namespace corvex::kestra
