#include "adapter/card/card_event_pump.h"

namespace corvex {

void CardEventPump::start() {
    pumping_ = true;
    follow();
}

void CardEventPump::stop() {
    pumping_ = false;
    follow();
}

void CardEventPump::pump() {
    // Armed again first: an event's message box keeps the pump going while
    // it is open.
    follow();
    card_.pollEvents();
    // An event may have ended the program, which stops the pump; a lost or
    // regained driver host changes the socket.
    follow();
}

void CardEventPump::follow() {
    const int fd = pumping_ ? card_.notifyFd() : -1;
    if (fd != watchedFd_) {
        if (watchedFd_ >= 0) {
            desktop_.unwatchReadable(watchedFd_);
        }
        watchedFd_ = fd;
        if (fd >= 0) {
            desktop_.watchReadable(fd, [this] { pump(); });
        }
    }
    Clock& clock = desktop_.clock();
    const bool poll = pumping_ && watchedFd_ < 0;
    if (poll && timer_ == Clock::kNoTimer) {
        timer_ = clock.schedule(kPollPeriod, [this] {
            timer_ = Clock::kNoTimer;
            pump();
        });
    } else if (!poll && timer_ != Clock::kNoTimer) {
        clock.cancel(timer_);
        timer_ = Clock::kNoTimer;
    }
}

}  // namespace corvex
