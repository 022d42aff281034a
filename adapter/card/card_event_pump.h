// Collects the access library's card events on the program's own thread
// while it runs: whenever the library's event socket has something to read,
// and on the program's clock only while there is no such socket (the driver
// host is away and the library tries to subscribe again). The events reach
// the callback the program registered with the card.
#pragma once

#include "platform/clock.h"
#include "platform/desktop.h"
#include "radiocard/ccard.h"

namespace corvex {

class CardEventPump {
  public:
    // How often the library is asked while it has no event socket.
    static constexpr Micros kPollPeriod = 100'000;

    CardEventPump(CCard& card, desktop::Desktop& desktop) : card_(card), desktop_(desktop) {}
    ~CardEventPump() { stop(); }
    CardEventPump(const CardEventPump&) = delete;
    CardEventPump& operator=(const CardEventPump&) = delete;

    void start();
    void stop();
    bool running() const { return pumping_; }

  private:
    void pump();
    // Watches the library's event socket, or arms the clock without one.
    void follow();

    CCard& card_;
    desktop::Desktop& desktop_;
    bool pumping_ = false;
    Clock::TimerId timer_ = Clock::kNoTimer;
    int watchedFd_ = -1;
};

}  // namespace corvex
