/*
 * Answers echo requests from the daemon by sending pings through a host adapter. Each adapter's
 * echo binding is made lazily, on its first echo to a running adapter. The binding is then kept in
 * a map keyed by adapter id for the life of the service, and its messages go to the log with the
 * instance name in front.
 */
#include "host/echo_service.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace corvex::host {

EchoService::EchoService(ndishost::NdisHost& host, Clock& clock, ndishost::HostLogFn log)
    : host_(host), clock_(clock), log_(std::move(log)) {}

// Uses find rather than operator[], so a lookup never adds an empty entry, and an adapter that has
// never echoed returns null.
ndishost::EchoBinding* EchoService::binding(ndishost::AdapterId id) const {
    auto it = bindings_.find(id);
    return it == bindings_.end() ? nullptr : it->second.get();
}

void EchoService::echo(const driverlink::EchoRequest& request,
                       std::function<void(driverlink::EchoReply)> done) {
    using driverlink::EchoOutcome;
    const ndishost::AdapterId id = request.adapter;
    // An id out of range, or an adapter in any state other than Running, is answered at once and
    // never makes a binding.
    if (id >= host_.adapterCount() || host_.adapter(id).state != ndishost::AdapterState::Running) {
        done(driverlink::EchoReply{EchoOutcome::NotRunning, 0});
        return;
    }
    // operator[] adds an empty slot on the first echo, and the slot is filled just below.
    auto& binding = bindings_[id];
    if (!binding) {
        binding = std::make_unique<ndishost::EchoBinding>(host_, id, clock_);
        // The instance name is copied when the binding is made, so every later log line carries
        // that name.
        binding->start([this, instance = host_.adapter(id).instance](std::string_view line) {
            if (log_) {
                log_(fmt::format("{}: {}", instance, line));
            }
        });
    }
    binding->echo(request.address, request.payloadBytes, request.sequence, request.timeoutMs,
                  [done = std::move(done)](ndishost::EchoBinding::Outcome outcome, Micros rtt) {
                      using Outcome = ndishost::EchoBinding::Outcome;
                      driverlink::EchoReply reply;
                      // Replied and TimedOut map across directly, and any other binding outcome is
                      // reported as NotRunning.
                      reply.outcome = outcome == Outcome::Replied    ? EchoOutcome::Replied
                                      : outcome == Outcome::TimedOut ? EchoOutcome::TimedOut
                                                                     : EchoOutcome::NotRunning;
                      // The round trip is clamped to 32 bits, so 5'000'000'000 µs is reported as
                      // 4294967295.
                      reply.roundTripUs =
                          static_cast<std::uint32_t>(std::min<Micros>(rtt, 0xFFFFFFFFu));
                      done(reply);
                  });
}

}  // namespace corvex::host
