// The echo test on its own, over a scripted link: how each request is settled
// (answered, lost towards the target, lost on the way back), what a refused
// send and a stop do, and what the results record shows.
#include "sim/world/echo_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/world/radio_world.h"

namespace corvex::sim {
namespace {

// The address the scripted link reports as its own.
constexpr MacAddress kSelf{0x00, 0x1D, 0x7A, 0x00, 0x00, 0x01};
constexpr MacAddress kTarget{0x00, 0x1D, 0x7A, 0xAA, 0x00, 0x01};
// Delay between a send and its outcome callback; replies are timed from the send, not from the
// outcome.
constexpr Micros kAirUs = 1'000;  // a request's exchange on the air

// The station as the test sees it: every send is settled after kAirUs, with
// an acknowledgement or not; a reply comes back after `replyAfterUs`.
class ScriptedLink final : public EchoTest::Link {
  public:
    explicit ScriptedLink(RadioWorld& world) : world_(world) {}

    const std::string& echoName() const override { return name_; }
    MacAddress echoAddress() const override { return kSelf; }
    bool echoLinked() const override { return linked; }
    bool echoAdhoc() const override { return false; }
    LinkState echoLinkState() const override {
        LinkState s;
        s.quality = 40;
        s.rawStrength = 90;
        return s;
    }
    // A refused send returns false before counting, so sends counts only accepted frames. Each
    // accepted frame must parse as an echo message. A reply is scheduled only when the frame is
    // acknowledged, replyAfterUs is set, the frame parsed and test is wired up. The reply is the
    // request with its op changed to reply.
    bool echoSend(const std::vector<std::uint8_t>& frame, std::uint8_t, std::optional<unsigned>,
                  std::function<void(const TxOutcome&)> done) override {
        if (refuse) {
            return false;
        }
        ++sends;
        const auto request = echo::parse(frame);
        EXPECT_TRUE(request.has_value());
        world_.after(kAirUs, [this, done = std::move(done)] {
            done(TxOutcome{acknowledge, 0, false, false});
        });
        if (acknowledge && replyAfterUs && request && test != nullptr) {
            echo::Message reply = *request;
            reply.op = echo::kOpReply;
            world_.after(*replyAfterUs, [this, reply] { test->replyReceived(reply); });
        }
        return true;
    }

    // These settings are read on every call, so a case can change them in the middle of a test.
    bool linked = true;
    bool refuse = false;
    bool acknowledge = true;
    std::optional<Micros> replyAfterUs;
    // Set after the EchoTest is built, because EchoTest takes the link first; with it null, no
    // reply is ever delivered.
    EchoTest* test = nullptr;
    unsigned sends = 0;

  private:
    RadioWorld& world_;
    std::string name_ = "card0";
};

// A request for `count` echoes 10 ms apart with one retry.
EchoRequest request(std::uint16_t control, std::uint16_t count) {
    EchoRequest r;
    r.control = control;
    r.destination = kTarget;
    r.rate = 22;
    r.size = 256;
    r.count = count;
    r.retries = 1;
    r.delayMs = 10;
    return r;
}

// The results image through the contract's view of it.
EchoTestResult results(const std::vector<std::uint8_t>& image) {
    return recordFrom<EchoTestResult>(image);
}

struct Settling {
    const char* name;
    bool acknowledge;
    std::optional<Micros> replyAfterUs;
    std::uint16_t lostToTarget;
    std::uint16_t lostToSource;
    std::uint32_t totalTimeUs;
};

TEST(EchoTestAlone, SettlesEachRequestByItsAcknowledgementAndReply) {
    // With an answer 5,000 µs after each send, the total time is 3 × 5,000 = 15,000 µs. A reply
    // that arrives after the timeout counts as lost to the source, just like one that never comes.
    const Settling cases[] = {
        {"answered", true, 5'000, 0, 0, 3 * 5'000},
        {"not acknowledged", false, std::nullopt, 3, 0, 0},
        {"acknowledged, never answered", true, std::nullopt, 0, 3, 0},
        {"answered after the time-out", true, kAirUs + EchoTest::kReplyTimeoutUs + 1'000, 0, 3, 0},
    };
    for (const Settling& c : cases) {
        VirtualClock clock;
        RadioWorld world(clock, 1);
        ScriptedLink link(world);
        EchoTest test(world, link);
        link.test = &test;
        link.acknowledge = c.acknowledge;
        link.replyAfterUs = c.replyAfterUs;

        test.start(request(echocontrol::kStart, 3));
        EXPECT_TRUE(test.active()) << c.name;
        // Status 1 is read while the test runs and 2 once it has finished.
        EXPECT_EQ(results(test.resultImage()).testStatus(), 1) << c.name;
        // One second is taken to be enough for all three requests to be settled in every case.
        clock.advance(1'000'000);

        const auto r = test.resultImage();
        EXPECT_FALSE(test.active()) << c.name;
        EXPECT_EQ(results(r).testStatus(), 2) << c.name;
        EXPECT_EQ(results(r).packetsSent(), 3) << c.name;
        EXPECT_EQ(link.sends, 3u) << c.name;
        EXPECT_EQ(results(r).lostToTarget(), c.lostToTarget) << c.name;
        EXPECT_EQ(results(r).lostToSource(), c.lostToSource) << c.name;
        EXPECT_EQ(results(r).totalTimeMicros(), c.totalTimeUs) << c.name;
        const bool answered = c.lostToSource == 0 && c.lostToTarget == 0;
        // The maxima stay 0 unless a reply arrives; 40 and 90 are the values echoLinkState
        // reports.
        EXPECT_EQ(results(r).maxQuality(), answered ? 40 : 0) << c.name;
        EXPECT_EQ(results(r).maxStrength(), answered ? 90 : 0) << c.name;
    }
}

TEST(EchoTestAlone, RefusedSendLostLinkAndStopEndTheTest) {
    struct Ending {
        const char* name;
        std::function<void(ScriptedLink&, EchoTest&, VirtualClock&)> act;
        EchoStatus status;
        std::uint16_t sent;
    };
    const Ending cases[] = {
        {"send refused", [](ScriptedLink& l, EchoTest&, VirtualClock&) { l.refuse = true; },
         EchoStatus::error, 1},
        {"link lost",
         [](ScriptedLink& l, EchoTest&, VirtualClock& clock) {
             clock.advance(25'000);  // three requests out, ten milliseconds apart
             l.linked = false;
         },
         EchoStatus::error, 3},
        {"stopped",
         [](ScriptedLink&, EchoTest& t, VirtualClock& clock) {
             clock.advance(25'000);
             // A stop is a request with the stop control and a count of 0.
             t.start(request(echocontrol::kStop, 0));
         },
         EchoStatus::aborted, 3},
    };
    for (const Ending& c : cases) {
        VirtualClock clock;
        RadioWorld world(clock, 1);
        ScriptedLink link(world);
        EchoTest test(world, link);
        link.test = &test;
        link.replyAfterUs = 5'000;

        test.start(request(echocontrol::kStart, 20));
        c.act(link, test, clock);
        // Running a further second shows that nothing more is sent once the test has ended.
        clock.advance(1'000'000);

        const auto r = test.resultImage();
        EXPECT_FALSE(test.active()) << c.name;
        // Compared as the numeric value of EchoStatus, which is what the results image holds.
        EXPECT_EQ(results(r).testStatus(), static_cast<std::uint16_t>(c.status)) << c.name;
        EXPECT_EQ(results(r).packetsSent(), c.sent) << c.name << ": nothing more is sent";
    }
}

}  // namespace
}  // namespace corvex::sim
