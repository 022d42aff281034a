/*
 * Runs one echo test as a chain of callbacks scheduled on the world. `start` resets the state and
 * schedules `step`. Each `step` sends one numbered request and records it as outstanding. `sent`
 * receives the transmit outcome, charges an unacknowledged unicast to the target or else arms a
 * reply time-out, and schedules the next step after the request's delay. `replyReceived` settles a
 * request with its round-trip time and a link sample. Every scheduled callback carries the
 * generation it was made in, and `finish` bumps `generation_`, so callbacks of an ended or
 * replaced test do nothing.
 */
#include "sim/world/echo_test.h"

#include <algorithm>
#include <cstddef>

#include "contract/records_echo.h"

#include "sim/world/frames.h"
#include "sim/world/radio_world.h"

namespace corvex::sim {

void EchoTest::start(const EchoRequest& given) {
    // The record image the host wrote is the request; the parsed fields are
    // a convenience that may not carry everything (transmit type, retries).
    // An image that reaches the last setting carries every field.
    constexpr std::size_t kWholeRequest =
        EchoTestRequest::kDelay.offset + EchoTestRequest::kDelay.kWidth;
    // The raw image is parsed only when it reaches the end of the delay field. A shorter image
    // leaves the given fields as they are.
    const EchoRequest request =
        given.raw.size() >= kWholeRequest ? parseEchoRequest(given.raw) : given;
    // The stop bit wins when both control bits are set.
    if (request.control & echocontrol::kStop) {
        stop(EchoStatus::aborted);
        return;
    }
    if (!(request.control & echocontrol::kStart))
        return;
    request_ = request;
    results_ = echo::Results{};
    results_.status = EchoStatus::active;
    // A new test id makes replyReceived ignore replies to an earlier test whose sequence numbers
    // would repeat.
    ++testId_;
    nextSequence_ = 0;
    outstanding_.clear();
    active_ = true;
    std::uint64_t gen = ++generation_;
    world_.trace(link_.echoName() + " echo test to " + dot11::formatMac(request.destination) +
                 ", " + std::to_string(request.count) + " packets");
    // Sending is scheduled rather than done here, so start returns before the first request goes
    // out.
    world_.after(0, [this, gen] { step(gen); });
}

void EchoTest::stop(EchoStatus status) {
    if (active_)
        finish(status);
}

void EchoTest::step(std::uint64_t generation) {
    if (!active_ || generation != generation_)
        return;
    if (!link_.echoLinked()) {
        finish(EchoStatus::error);
        return;
    }
    // Once every request has gone out, the test waits for the outstanding ones to settle.
    if (results_.sent >= request_.count) {
        checkDone();
        return;
    }
    const EchoRequest& r = request_;
    echo::Message m;
    m.generic = (r.control & echocontrol::kThroughAp) != 0;
    m.op = echo::kOpRequest;
    m.testId = testId_;
    m.sequence = nextSequence_++;
    m.sentAtUs = static_cast<std::uint32_t>(world_.clock().now());
    m.target = r.destination;
    // With transmit type 1 the request goes to the multicast group and only the payload names the
    // target.
    m.destination = r.txType == 1 ? echo::kMulticastAddress : r.destination;
    m.source = link_.echoAddress();
    m.rate = static_cast<std::uint8_t>(r.rate);
    m.retries = r.retries != 0;
    auto frame = echo::build(m, r.size);
    // In an ad hoc cell a group frame gets no ack, so a missing ack must not count as loss there.
    bool groupOnAir = link_.echoAdhoc() && dot11::isGroup(m.destination);
    ++results_.sent;
    // The request is entered before sending so that the completion callback, even if it runs at
    // once, finds it.
    outstanding_[m.sequence] = {world_.clock().now(), false};
    std::uint16_t seq = m.sequence;
    // Retries off means a limit of 0. No value leaves the station's own limit in force.
    std::optional<unsigned> retries = r.retries ? std::nullopt : std::optional<unsigned>(0);
    bool wentOut = link_.echoSend(frame, static_cast<std::uint8_t>(r.rate), retries,
                                  [this, generation, seq, groupOnAir](const TxOutcome& o) {
                                      sent(generation, seq, groupOnAir, o);
                                  });
    if (!wentOut)
        finish(EchoStatus::error);
}

void EchoTest::sent(std::uint64_t generation, std::uint16_t sequence, bool groupOnAir,
                    const TxOutcome& o) {
    if (!active_ || generation != generation_)
        return;
    // The sum is kept in 16 bits, so it wraps modulo 65536.
    results_.totalRetries = static_cast<std::uint16_t>(results_.totalRetries + o.retries);
    auto it = outstanding_.find(sequence);
    if (it != outstanding_.end()) {
        // An unacknowledged unicast is lost towards the target at once. Otherwise the reply gets
        // kReplyTimeoutUs to arrive.
        if (!o.acknowledged && !groupOnAir) {
            ++results_.lostToTarget;
            outstanding_.erase(it);
        } else {
            // Group requests stay marked unacknowledged, so a time-out counts them lost to the
            // target because delivery is unknown.
            it->second.acknowledged = !groupOnAir;
            world_.after(kReplyTimeoutUs, [this, generation, sequence] {
                if (!active_ || generation != generation_)
                    return;
                auto late = outstanding_.find(sequence);
                if (late == outstanding_.end())
                    return;
                // An acknowledged request that gets no reply was lost on the way back.
                if (late->second.acknowledged) {
                    ++results_.lostToSource;
                } else {
                    ++results_.lostToTarget;
                }
                outstanding_.erase(late);
                checkDone();
            });
        }
    }
    // The pace is at least 1 ms: a delay of 0 ms waits 1000 µs.
    Micros delay = static_cast<Micros>(std::max<std::uint16_t>(request_.delayMs, 1)) * 1000;
    world_.after(delay, [this, generation] { step(generation); });
    // The outcome may have just settled the last request.
    checkDone();
}

void EchoTest::replyReceived(const echo::Message& m) {
    // A reply arriving after its time-out, or to another test, finds nothing outstanding and is
    // ignored.
    if (!active_ || m.testId != testId_)
        return;
    auto it = outstanding_.find(m.sequence);
    if (it == outstanding_.end())
        return;
    // The round-trip time is measured from the moment the request was entered in step.
    Micros rtt = world_.clock().now() - it->second.sentAt;
    results_.totalTimeUs += static_cast<std::uint32_t>(rtt);
    LinkState ls = link_.echoLinkState();
    results_.addSample(ls.quality, ls.rawStrength);
    outstanding_.erase(it);
    checkDone();
}

void EchoTest::checkDone() {
    if (active_ && results_.sent >= request_.count && outstanding_.empty())
        finish(EchoStatus::echoComplete);
}

void EchoTest::finish(EchoStatus status) {
    results_.status = status;
    active_ = false;
    // Bumping the generation disarms every pending step and time-out of this test.
    ++generation_;
    world_.trace(link_.echoName() + " echo test ended with status " +
                 std::to_string(static_cast<unsigned>(status)) + ": sent " +
                 std::to_string(results_.sent) + ", lost to target " +
                 std::to_string(results_.lostToTarget) + ", lost to source " +
                 std::to_string(results_.lostToSource));
}

}  // namespace corvex::sim
