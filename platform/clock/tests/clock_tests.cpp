/*
 * Checks the Clock contract on both implementations. The virtual-clock tests pin exact times for
 * due order, FIFO order at equal times, cancellation, callbacks that reschedule or stall, and
 * local-time rollover. The single real-clock test only bounds the elapsed time, since wall time
 * varies from run to run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/real_clock.h"
#include "platform/clock/virtual_clock.h"

namespace corvex {
namespace {

TEST(VirtualClock, StallAdvancesAtOnceAndRunsDueCallbacksInOrder) {
    VirtualClock clock(1000);
    std::vector<std::pair<int, Micros>> seen;
    clock.schedule(30, [&] { seen.emplace_back(2, clock.now()); });
    clock.schedule(10, [&] { seen.emplace_back(1, clock.now()); });
    // Due at 1030 like the first one but scheduled after it, so it runs after it.
    clock.schedule(30, [&] { seen.emplace_back(3, clock.now()); });  // same time: FIFO
    clock.schedule(100, [&] { seen.emplace_back(4, clock.now()); });

    clock.stall(50);
    EXPECT_EQ(clock.now(), 1050u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(1, Micros{1010}));
    EXPECT_EQ(seen[1], std::make_pair(2, Micros{1030}));
    EXPECT_EQ(seen[2], std::make_pair(3, Micros{1030}));
    EXPECT_EQ(clock.nextDeadline(), Micros{1100});

    // sleep takes milliseconds: sleep(1) moves time from 1050 to 2050 and runs the callback due at
    // 1100.
    clock.sleep(1);
    EXPECT_EQ(clock.now(), 2050u);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(clock.nextDeadline().has_value());
}

TEST(VirtualClock, CancelledCallbackNeverRuns) {
    VirtualClock clock;
    int runs = 0;
    const auto id = clock.schedule(5, [&] { ++runs; });
    EXPECT_TRUE(clock.cancel(id));
    EXPECT_FALSE(clock.cancel(id));
    clock.advance(10);
    EXPECT_EQ(runs, 0);
}

// Many callbacks cancelled among many kept, as the driver's watchdogs do:
// the kept ones still run once each, in time order and FIFO at equal times,
// and the next deadline never names a cancelled one.
TEST(VirtualClock, ManyCancellationsKeepTheOthersInOrder) {
    VirtualClock clock;
    std::vector<int> ran;
    std::vector<Clock::TimerId> ids;
    for (int i = 0; i < 400; ++i) {
        // The delay is 1000 - (i % 100) * 10, so i and i + 100 share a due time. For example, i=0
        // is due at 1000, i=95 at 50 and i=99 at 10.
        ids.push_back(clock.schedule(static_cast<Micros>(1000 - (i % 100) * 10),
                                     [&ran, i] { ran.push_back(i); }));
    }
    for (int i = 0; i < 400; ++i) {
        if (i % 5 != 0) {
            EXPECT_TRUE(clock.cancel(ids[i]));
        }
    }
    // Already cancelled above, since 1 % 5 != 0.
    EXPECT_FALSE(clock.cancel(ids[1]));
    for (int i : {95, 195, 295, 395}) {  // every kept one due first, at 50
        EXPECT_TRUE(clock.cancel(ids[i]));
    }
    // With 95, 195, 295 and 395 gone, the earliest kept ones are i % 100 == 90, due at 100.
    EXPECT_EQ(clock.nextDeadline(), Micros{100});
    clock.advance(1000);
    std::vector<int> expected;
    // Builds the expected order: ascending due time, and within one due time ascending i, which is
    // the order of scheduling.
    for (int due = 10; due <= 1000; due += 10) {
        for (int i = 0; i < 400; ++i) {
            if (i % 5 == 0 && i % 100 != 95 && 1000 - (i % 100) * 10 == due) {
                expected.push_back(i);
            }
        }
    }
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(clock.nextDeadline().has_value());
}

TEST(VirtualClock, CallbackMayRescheduleAndStall) {
    VirtualClock clock;
    std::vector<Micros> ticks;
    std::function<void()> tick = [&] {
        ticks.push_back(clock.now());
        if (ticks.size() < 3) {
            clock.schedule(100, tick);
        }
        // The reschedule comes before the stall, so it counts from the tick's own time. The tick
        // at 100 schedules 200 and then stalls to 105. The ticks land at 100, 200 and 300, and
        // advance still ends at exactly 1000.
        clock.stall(5);  // a callback's own stall moves time too
    };
    clock.schedule(100, tick);
    clock.advance(1000);
    EXPECT_EQ(ticks, (std::vector<Micros>{100, 200, 300}));
    EXPECT_EQ(clock.now(), 1000u);
}

TEST(VirtualClock, LocalTimeFollowsVirtualTime) {
    VirtualClock clock;
    clock.setLocalTime({2001, 12, 31, 23, 59, 30});
    // 45 s after 23:59:30 on 31 December rolls the day, month and year over to 00:00:15 on 1
    // January.
    clock.advance(45'000'000);
    const LocalTime t = clock.localTime();
    EXPECT_EQ(t.year, 2002);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 15);
}

TEST(RealClock, StallRunsCallbacksThatFallDue) {
    RealClock clock;
    bool ran = false;
    const Micros start = clock.now();
    clock.schedule(200, [&] { ran = true; });
    clock.stall(1000);
    EXPECT_TRUE(ran);
    // Only a lower bound, since stall spins until at least 1000 µs have passed.
    EXPECT_GE(clock.now() - start, 1000u);
}

}  // namespace
}  // namespace corvex
