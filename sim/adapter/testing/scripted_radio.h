// A radio for the adapter's own tests: link states are scripted by the test,
// transmitted frames are kept (and, when asked, echoed back), echo test
// results are canned. Everything it reports goes through the clock, as the
// real radio world does.
#pragma once

#include <deque>
#include <vector>

#include "platform/clock.h"
#include "sim/adapter/timer_set.h"
#include "sim/radio.h"

namespace corvex::sim::testing {

class ScriptedRadio final : public RadioPort {
  public:
    explicit ScriptedRadio(Clock& clock) : timers_(clock) {}

    // --- RadioPort ---
    void attach(StationEvents* events) override { events_ = events; }
    void enable(const StationConfig& config) override {
        enabled = true;
        configs.push_back(config);
        if (associateOnEnable) {
            LinkState l = cell;
            l.associated = true;
            setLink(l, associateDelayUs);
        }
    }
    void disable() override {
        enabled = false;
        ++disables;
        link_ = LinkState{};
    }
    LinkState link() const override { return link_; }
    void transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) override {
        sent.push_back(frame);
        const bool ack = acks.empty() ? true : acks.front();
        if (!acks.empty()) {
            acks.pop_front();
        }
        timers_.after(airTimeUs, [this, tag, ack, frame] {
            if (events_ != nullptr) {
                events_->transmitDone(tag, ack);
            }
            if (echoFrames && ack) {
                // Swap the addresses: the peer answers.
                std::vector<std::uint8_t> reply = frame;
                std::copy(frame.begin() + 6, frame.begin() + 12, reply.begin());
                std::copy(frame.begin(), frame.begin() + 6, reply.begin() + 6);
                deliver(reply, airTimeUs);
            }
        });
    }
    void startEcho(const EchoRequest& request) override { echoRequests.push_back(request); }
    std::vector<std::uint8_t> echoResults() const override { return echoResult; }

    // --- Script ---
    void setLink(const LinkState& state, Micros after = 0) {
        timers_.after(after, [this, state] {
            if (!enabled) {
                return;
            }
            link_ = state;
            if (events_ != nullptr) {
                events_->linkChanged();
            }
        });
    }
    void deliver(const std::vector<std::uint8_t>& frame, Micros after = 0) {
        timers_.after(after, [this, frame] {
            if (events_ != nullptr) {
                events_->frameReceived(frame);
            }
        });
    }

    bool enabled = false;
    int disables = 0;
    bool associateOnEnable = false;
    Micros associateDelayUs = 50'000;
    LinkState cell{};  // what an association on enable reports
    Micros airTimeUs = 500;
    bool echoFrames = false;
    std::deque<bool> acks;  // outcome of the next transmissions (default: acknowledged)
    std::vector<StationConfig> configs;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<EchoRequest> echoRequests;
    std::vector<std::uint8_t> echoResult;

  private:
    TimerSet timers_;
    StationEvents* events_ = nullptr;
    LinkState link_{};
};

}  // namespace corvex::sim::testing
