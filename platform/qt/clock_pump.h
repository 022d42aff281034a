// Runs the program's clock inside Qt's event loop: whatever is scheduled on
// the clock (window timers, waits of the adapter library) runs when it falls
// due while the user interface waits for input.
#pragma once

#include <QObject>
#include <QTimer>

#include "platform/clock.h"

namespace corvex::qt {

class ClockPump final : public QObject {
  public:
    // The pump looks at the clock at least this often, so that callbacks
    // scheduled after it armed itself are late by no more than this.
    static constexpr int kLongestSleepMs = 20;

    explicit ClockPump(Clock& clock, QObject* parent = nullptr);

  private:
    void pump();

    Clock& clock_;
    QTimer timer_;
};

}  // namespace corvex::qt
