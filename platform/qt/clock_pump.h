// Runs the program's clock inside Qt's event loop: whatever is scheduled on
// the clock (window timers, waits of the adapter library) runs when it falls
// due while the user interface waits for input.
//
// The pump sleeps until the clock's next deadline, however far away. Before
// the event loop goes to sleep (also a nested loop, such as a message box's
// opened from a clock callback) it looks at the clock again, so a callback
// scheduled while an event was handled, or while another callback ran, is
// never late and never held up by a callback that has not returned yet.
#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

#include "platform/clock.h"

namespace corvex::qt {

class ClockPump final : public QObject {
  public:
    explicit ClockPump(Clock& clock, QObject* parent = nullptr);

    // How long the pump sleeps now, in milliseconds; nothing while nothing
    // is scheduled on the clock.
    std::optional<int> sleepMs() const;

  private:
    void pump();
    // Arms the pump for the clock's next deadline unless it wakes in time
    // for it already.
    void arm();

    Clock& clock_;
    QTimer timer_;
};

}  // namespace corvex::qt
