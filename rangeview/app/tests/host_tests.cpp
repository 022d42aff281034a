// RangeView against the real driver host on the roaming world: ornisn4d runs
// the miniport (on real time) while the station is carried from the west
// access point to the east one. The meter's clock is virtual; the waits for
// the world are bounded in real time.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock/virtual_clock.h"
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

constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kRoamLimit{90};
constexpr std::chrono::seconds kStopLimit{10};

using corvex::testing::ChildProgram;
using corvex::testing::EnvGuard;
using corvex::testing::TempDir;
using corvex::testing::waitUntil;

constexpr MacAddress kWest{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};
constexpr MacAddress kEast{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x06};

TEST(RangeViewOnTheHost, EachChangeOfAccessPointAlertsOnceAndTheMeterFollows) {
    TempDir root("rangeview-host.");
    EnvGuard env;
    env.set("CORVEX_ROOT", root.path().string());
    ChildProgram host({ORNISN4D_PROGRAM, "--world", "roaming"},
                      ChildProgram::Env{{"CORVEX_ROOT", root.path().string()}});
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
    desktop.onDialog(CMeterWindow::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow& w) {
        auto& meter = static_cast<CMeterWindow&>(d);
        const LinkSampler& sampler = app.sampler;
        const bool roamed = waitUntil(
            [&] {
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
        d.onCommand(CMeterWindow::kExit);
    });
    EXPECT_EQ(app.run(), 0);
    host.stop(kStopLimit);

    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(ticks.front().alerted);  // the first tick alerts whatever the link
    bool sawWest = false;
    MacAddress last{};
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

}  // namespace
}  // namespace corvex::rangeview
