// The echo test of the site survey, as an adapter's firmware runs it over the
// link of its station: numbered requests (echo.h) sent at the request's rate,
// size, retry setting and pace; each one lost towards the target (not
// acknowledged) or back from it (no reply within the time-out), or answered,
// timed and sampled for quality and strength; the outcome kept as the echo
// test results record (rid::kEchoTestResult). A test ends when every request
// is settled, when it is stopped, or with an error when the link goes or a
// request cannot be sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/radio.h"
#include "sim/world/air.h"
#include "sim/world/echo.h"

namespace corvex::sim {

class RadioWorld;

class EchoTest {
  public:
    // What the test needs of the station it runs in.
    class Link {
      public:
        virtual const std::string& echoName() const = 0;  // for the world's trace
        virtual MacAddress echoAddress() const = 0;
        virtual bool echoLinked() const = 0;
        // In an ad hoc cell a group frame goes out once, unacknowledged.
        virtual bool echoAdhoc() const = 0;
        virtual LinkState echoLinkState() const = 0;
        // Sends an Ethernet frame into the cell at `rate` (not a rate: the
        // link's own choice) with `retries` (none: the station's limit); false
        // when it cannot go, else `done` gets the outcome.
        virtual bool echoSend(const std::vector<std::uint8_t>& frame, std::uint8_t rate,
                              std::optional<unsigned> retries,
                              std::function<void(const TxOutcome&)> done) = 0;

      protected:
        ~Link() = default;
    };

    // A reply later than this after its request was acknowledged is lost.
    static constexpr Micros kReplyTimeoutUs = 200'000;

    EchoTest(RadioWorld& world, Link& link) : world_(world), link_(link) {}
    EchoTest(const EchoTest&) = delete;
    EchoTest& operator=(const EchoTest&) = delete;

    // A request record written by the host: starts a test (a running one is
    // replaced) or stops one, as its control word says.
    void start(const EchoRequest& request);
    // Ends a running test with `status`; nothing when none runs.
    void stop(EchoStatus status);
    // A reply addressed to the station.
    void replyReceived(const echo::Message& reply);

    bool active() const { return active_; }
    std::vector<std::uint8_t> resultImage() const { return results_.image(); }

  private:
    struct Outstanding {
        Micros sentAt = 0;
        bool acknowledged = false;
    };

    void step(std::uint64_t generation);
    void sent(std::uint64_t generation, std::uint16_t sequence, bool groupOnAir,
              const TxOutcome& outcome);
    void checkDone();
    void finish(EchoStatus status);

    RadioWorld& world_;
    Link& link_;
    EchoRequest request_;
    echo::Results results_;
    std::uint16_t testId_ = 0;
    std::uint16_t nextSequence_ = 0;
    bool active_ = false;
    std::uint64_t generation_ = 0;  // bumped by every start and end: stale callbacks see it
    std::map<std::uint16_t, Outstanding> outstanding_;
};

}  // namespace corvex::sim
