#include "platform/qt/clock_pump.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <limits>

namespace corvex::qt {

ClockPump::ClockPump(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockPump::pump);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ClockPump::arm);
    }
    timer_.start(0);
}

std::optional<int> ClockPump::sleepMs() const {
    if (!timer_.isActive()) {
        return std::nullopt;
    }
    return timer_.interval();
}

void ClockPump::pump() {
    // A callback may open a message box; before its event loop sleeps it arms
    // the pump again, so the clock keeps going while the box waits.
    clock_.runDue();
    arm();
}

void ClockPump::arm() {
    const auto due = clock_.nextDeadline();
    if (!due) {
        timer_.stop();
        return;
    }
    const Micros now = clock_.now();
    const Micros wait = *due > now ? *due - now : 0;
    // Whole milliseconds, rounded up so that the callback is due when the
    // pump wakes.
    const Micros limit = std::numeric_limits<int>::max();
    const int ms = static_cast<int>(std::min<Micros>((wait + 999) / 1000, limit));
    if (timer_.isActive() && timer_.remainingTime() <= ms) {
        return;
    }
    timer_.start(ms);
}

}  // namespace corvex::qt
