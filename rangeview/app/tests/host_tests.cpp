// RangeView against the real driver host on the roaming world: ornisn4d runs
// the miniport (on real time) while the station is carried from the west
// access point to the east one. The meter's clock is virtual; the waits for
// the world are bounded in real time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/clock/real_clock.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/listener.h"
#include "platform/fakedesktop/fake_desktop.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"
#include "platform/sqlite/sqlite_registry.h"
#include "rangeview/core/meter_window.h"
#include "rangeview/core/rangeview_app.h"

namespace corvex::rangeview {
namespace {

// All three limits are measured in real time, because the host runs on real time.
constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kRoamLimit{90};
constexpr std::chrono::seconds kStopLimit{10};

using corvex::testing::ChildProgram;
using corvex::testing::EnvGuard;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

// Compared with sampler.apAddress() to tell the two access points apart.
constexpr MacAddress kWest{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};
constexpr MacAddress kEast{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x06};

TEST(RangeViewOnTheHost, EachChangeOfAccessPointAlertsOnceAndTheMeterFollows) {
    TempDir root("rangeview-host.");
    EnvGuard env;
    // The same root is set in this process and in the host's environment, so both sides work under
    // one folder.
    env.set("CORVEX_ROOT", root.path().string());
    ChildProgram host({ORNISN4D_PROGRAM, "--world", "roaming"},
                      ChildProgram::Env{{"CORVEX_ROOT", root.path().string()}});
    // Nothing in this process talks to the host until it reports its client socket.
    ASSERT_TRUE(host.waitFor("client socket", kStartLimit)) << host.output();

    VirtualClock clock;
    fake::FakeDesktop desktop(clock, "RangeView");
    auto registry = openSystemRegistry();
    MyCCard7300 card;
    quality::LinkQualityScale scale;
    CRangeViewApp app(desktop, *registry, card, scale);

    // Per tick: the access point while linked, and whether the tick alerted.
    struct Tick {
        bool linked;
        MacAddress ap;
        bool alerted;
    };
    std::vector<Tick> ticks;
    std::string eastText;
    // The whole scenario runs inside this handler while app.run() drives the window.
    desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& w) {
        auto& meter = static_cast<CMeterWindow&>(d);
        const LinkSampler& sampler = app.sampler;
        // Each poll advances the meter by one virtual second, which is one sample. waitUntil polls
        // every 200 ms, for at most kRoamLimit of real time, while the host's world moves on its
        // own.
        const bool roamed = waitUntil(
            [&] {
                // Comparing the flash count before and after the advance shows whether that tick
                // alerted.
                const int flashes = w.flashCount();
                clock.advance(1'000'000);
                ticks.push_back({sampler.linked(), sampler.apAddress(), w.flashCount() > flashes});
                if (sampler.linked() && sampler.apAddress() == kEast) {
                    eastText = meter.lastPaint().message.text;
                    return true;
                }
                return false;
            },
            kRoamLimit, std::chrono::milliseconds(200));
        EXPECT_TRUE(roamed) << host.output();
        // Exit ends run(), which is expected to return 0.
        d.onCommand(CMeterWindow::kExit);
    });
    EXPECT_EQ(app.run(), 0);
    host.stop(kStopLimit);

    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(ticks.front().alerted);  // the first tick alerts whatever the link
    bool sawWest = false;
    MacAddress last{};
    // An unlinked tick alerts only right after a linked one, when the link is lost. Later unlinked
    // ticks stay quiet. Because wasLinked starts true, an unlinked second tick is expected to
    // alert.
    bool wasLinked = true;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        if (t.linked) {
            sawWest = sawWest || t.ap == kWest;
            // A new access point alerts once; the same one never again.
            EXPECT_EQ(t.alerted, t.ap != last) << "tick " << i;
            last = t.ap;
        } else {
            EXPECT_EQ(t.alerted, wasLinked) << "tick " << i;
        }
        wasLinked = t.linked;
    }
    EXPECT_TRUE(sawWest);
    // The name padded to 16 characters, then the address.
    EXPECT_EQ(eastText, "Link Quality to Access Point East" + std::string(12, ' ') +
                            "\nMAC Address 00:1D:7A:A0:00:06 is ");
}

// Ejecting the card: the removal message, and the meter ends at its next
// sample, writing its settings.
TEST(RangeViewOnTheHost, EjectingTheCardEndsTheMeter) {
    TempDir root("rangeview-host.");
    EnvGuard env;
    env.set("CORVEX_ROOT", root.path().string());
    ChildProgram host({ORNISN4D_PROGRAM}, ChildProgram::Env{{"CORVEX_ROOT", root.path().string()}});
    ASSERT_TRUE(host.waitFor("client socket", kStartLimit)) << host.output();

    VirtualClock clock;
    fake::FakeDesktop desktop(clock, "RangeView");
    auto registry = openSystemRegistry();
    MyCCard7300 card;
    quality::LinkQualityScale scale;
    CRangeViewApp app(desktop, *registry, card, scale);
    bool ejected = false;
    bool ended = false;
    desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
        RealClock real;
        // The eject request uses its own connection on real time. ejected holds only when the link
        // reports no error and the world answers Done.
        driverlink::LinkConnection control(real, driverlink::driverSocketPath());
        driverlink::WorldRequest request;
        request.op = driverlink::WorldOp::Eject;
        driverlink::WorldReply reply;
        ejected = control.world(request, reply) == driverlink::LinkError::None &&
                  reply.status == driverlink::WorldStatus::Done;
        // Advances the meter one second per poll until its window ends, for up to 30 seconds of
        // real time.
        ended = waitUntil(
            [&] {
                clock.advance(1'000'000);
                return w.ended();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(200));
    });
    EXPECT_EQ(app.run(), 0);
    host.stop(kStopLimit);
    ASSERT_TRUE(ejected);
    EXPECT_TRUE(ended);
    ASSERT_FALSE(desktop.messages().empty());
    // rfind with a start position of 0 tests whether the text begins with the prefix. The removal
    // time that follows it varies.
    EXPECT_EQ(desktop.messages().back().text.rfind("WL2250 removed at ", 0), 0U)
        << desktop.messages().back().text;
    EXPECT_TRUE(app.settingsWritten());
}

// The real program on the offscreen platform beside the driver host: it logs
// its samples, a second start hands over to it and ends at once, and SIGTERM
// closes it as "E&xit" does, writing the settings back.
TEST(RangeViewProgram, LogsHandsOverToASecondStartAndClosesOnSigterm) {
    TempDir root("rangeview-program.");
    ChildProgram host({ORNISN4D_PROGRAM}, ChildProgram::Env{{"CORVEX_ROOT", root.path().string()}});
    ASSERT_TRUE(host.waitFor("client socket", kStartLimit)) << host.output();
    // The offscreen platform lets the real program run without a display.
    const ChildProgram::Env env{{"CORVEX_ROOT", root.path().string()},
                                {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string logFile = (root.path() / "link.csv").string();
    ChildProgram first({RANGEVIEW_PROGRAM, "--log", logFile}, env, ChildProgram::Output::Both);
    ASSERT_TRUE(first.started());
    // Rereads the whole file on every call, so each wait sees every line written so far.
    const auto lines = [&] {
        std::ifstream in(logFile);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    };
    // Samples arrive once a second.
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 3; }, std::chrono::seconds(60),
                          std::chrono::milliseconds(100)))
        << first.output();

    ChildProgram second({RANGEVIEW_PROGRAM}, env, ChildProgram::Output::Both);
    // A second start under the same root is expected to exit by itself with status 0 while the
    // first keeps running.
    EXPECT_EQ(second.waitExit(std::chrono::seconds(30)), 0) << second.output();

    EXPECT_EQ(first.stop(std::chrono::seconds(60)), 0) << first.output();
    host.stop(kStopLimit);
    const auto logged = lines();
    ASSERT_GE(logged.size(), 3U);
    EXPECT_EQ(logged[0], "time,linked,strength,quality,rating,access_point");
    // A sample line has six fields, so it holds five commas, the same as the header.
    EXPECT_EQ(std::count(logged[1].begin(), logged[1].end(), ','), 5) << logged[1];
    // Masking with perms::all drops any special bits, leaving exactly owner read and write.
    EXPECT_EQ(std::filesystem::status(logFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    EnvGuard envGuard;
    // Set only now, after both children have ended, so that this process opens the registry the
    // program wrote. A non-zero Right shows that the window position was saved.
    envGuard.set("CORVEX_ROOT", root.path().string());
    auto registry = openSystemRegistry();
    desktop::Settings profile(*registry, "RangeView");
    EXPECT_EQ(profile.getBinaryInt("Preferences", "SamplesPerMinute", 0), 60);
    EXPECT_NE(profile.getBinaryInt("Preferences", "Right", 0), 0);
}

TEST(RangeViewProgram, ALogFileThatCannotBeOpenedStopsTheStart) {
    TempDir root("rangeview-program.");
    // The folder does not exist, so opening the log fails. main returns kUsageStatus, which is 2,
    // and prints the path together with the system's error text.
    const std::string bad = (root.path() / "no-such-folder" / "link.csv").string();
    ChildProgram program(
        {RANGEVIEW_PROGRAM, "--log", bad},
        ChildProgram::Env{{"CORVEX_ROOT", root.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}},
        ChildProgram::Output::Stderr);
    EXPECT_EQ(program.waitExit(std::chrono::seconds(30)), 2);
    EXPECT_NE(program.output().find(bad), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace corvex::rangeview
