#include "platform/qt/clock_pump.h"

#include <algorithm>

namespace corvex::qt {

ClockPump::ClockPump(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockPump::pump);
    timer_.start(0);
}

void ClockPump::pump() {
    clock_.runDue();
    int sleepMs = kLongestSleepMs;
    if (const auto due = clock_.nextDeadline()) {
        const Micros now = clock_.now();
        const Micros wait = *due > now ? *due - now : 0;
        sleepMs = static_cast<int>(std::min<Micros>((wait + 999) / 1000, kLongestSleepMs));
    }
    timer_.start(sleepMs);
}

}  // namespace corvex::qt
