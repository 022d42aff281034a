// The server core behind a real socket, with a stand-in driver: requests and
// answers, broken clients, clients that leave, a second user, card events,
// and the client connection's bounded waits.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "contract/byte_order.h"
#include "contract/records_rid.h"
#include "contract/requests.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/server.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_rig.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace corvex::driverlink {
namespace {

using corvex::testing::Identity;
using corvex::testing::runInChild;
using corvex::testing::TempDir;
using testing::FakeDriver;
using testing::ServerRig;

// Replies come within milliseconds; the bounds only end a failing test.
LinkTiming testTiming() {
    // Timeouts are in the same microsecond units as the virtual clock, so connecting may take 1 s
    // and a reply 5 s; poll slices and idle steps are 20 ms.
    LinkTiming t;
    t.connectTimeout = 1'000'000;
    t.replyTimeout = 5'000'000;
    t.pollSliceMs = 20;
    t.idleStepMs = 20;
    return t;
}

// Connects without the client library, so a test can send any bytes it likes. The address is
// zeroed and copied with one byte to spare, which keeps the path terminated. Returns -1 when the
// connect fails.
int rawConnect(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendRaw(int fd, const std::vector<std::uint8_t>& bytes) {
    // MSG_NOSIGNAL makes a send to a connection the server has closed fail with an error rather
    // than raise SIGPIPE.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Everything the server sends until it closes the connection (bounded).
std::vector<Frame> readUntilClosed(int fd) {
    // Decodes frames as bytes arrive, so a frame split over several reads still comes out whole.
    FrameReader reader;
    std::vector<Frame> frames;
    std::vector<std::uint8_t> chunk(4096);
    // The wait is at most 500 polls of 20 ms, about 10 s. Empty polls go on waiting; a read of
    // zero or an error means the server closed, which ends the loop.
    for (int rounds = 0; rounds < 500; ++rounds) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
            break;
        }
        reader.append(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
        DecodeOutcome out;
        // One read can carry several frames, so the reader is drained before the next poll.
        while (reader.next(out) == FrameReader::Status::Ready) {
            frames.push_back(out.frame);
        }
    }
    return frames;
}

std::vector<std::uint8_t> frameBytes(const Frame& f) {
    // Tests only encode frames they expect to encode, so the result is taken unchecked.
    return encodeFrame(f).value();
}

// Builds a record read whose input holds the record's address, length and number in little-endian
// order. Leaving the address at 0x1000 matches the data area; any other address makes the driver
// refuse the record.
InfoRequest recordRead(std::uint16_t rid, std::uint32_t length, std::uint32_t address = 0x1000) {
    InfoRequest r;
    r.code = oid::kRecordRead;
    r.bufferLength = 16;  // more than the request needs
    // The input covers only the record fields, and the buffer is 16 bytes, so the server must pad
    // the rest; the first test checks that this padding is zero.
    r.input.assign(request_layout::kRecordBufferBytes, 0);
    storeLe32(r.input, request_layout::kRecordAddress, address);
    storeLe32(r.input, request_layout::kRecordLength, length);
    storeLe16(r.input, request_layout::kRecordNumber, rid);
    r.dataAddress = 0x1000;
    // The area is filled with 0xEE, so a test can tell whether the driver wrote into it (0x50 from
    // the status record) or left it untouched.
    r.dataArea.assign(length, 0xEE);
    return r;
}

InfoRequest simpleQuery(std::uint32_t code, std::uint32_t length = 4) {
    InfoRequest r;
    r.code = code;
    r.bufferLength = length;
    return r;
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override { startServer(); }

    void startServer(std::function<void(ServerOptions&)> adjust = {}) {
        // The old rig is dropped before the new one starts, because both use the same socket path.
        server_.reset();
        ServerOptions options;
        options.socketPath = dir_.path() / "run" / "ornisn4d.sock";
        // The policy is built for this test's own process; a test adjusts it, or the client
        // limits, through `adjust` before the rig starts.
        options.policy = AccessPolicy::forThisProcess("");
        if (adjust) {
            adjust(options);
        }
        // Each start fills the status record with 0x50, so reads of it have known contents.
        driver_.records[rid::kStatus] = std::vector<std::uint8_t>(rid_size::kStatus, 0x50);
        server_ = std::make_unique<ServerRig>(driver_.hooks(), options);
        ASSERT_FALSE(server_->startError()) << *server_->startError();
    }

    std::unique_ptr<LinkConnection> connect() {
        // Every connection shares the fixture's virtual clock, so a test can read how much virtual
        // time a call used.
        return std::make_unique<LinkConnection>(clock_, server_->socketPath(), testTiming());
    }

    // Reads driver state on the server's thread.
    template <typename Fn>
    auto onServer(Fn fn) {
        // The result type must be default-constructible. runSync waits until `fn` has run on the
        // server's thread, so capturing by reference is sound.
        decltype(fn()) value{};
        server_->runSync([&] { value = fn(); });
        return value;
    }

    // The second-user tests connect from children running as another user, so those users must be
    // able to pass through this directory to reach the socket.
    TempDir dir_{"dl-", TempDir::Place::System, TempDir::kOthersPassThrough};
    FakeDriver driver_;
    VirtualClock clock_;
    std::unique_ptr<ServerRig> server_;
};

TEST_F(ServerTest, ARequestReachesTheHostWithItsBufferAndDataAreaAndTheAnswerComesBack) {
    auto link = connect();
    InfoReply reply;
    ASSERT_EQ(link->info(recordRead(rid::kStatus, rid_size::kStatus), reply), LinkError::None)
        << link->problem();
    EXPECT_EQ(reply.status, kStatusSuccess);
    // A successful record read returns the record's size as its result, and the data area holds
    // the 0x50 bytes the driver filled in.
    EXPECT_EQ(reply.result(), static_cast<std::int32_t>(rid_size::kStatus));
    EXPECT_EQ(reply.dataArea, std::vector<std::uint8_t>(rid_size::kStatus, 0x50));
    EXPECT_EQ(reply.output.size(), 16u) << "a query returns its whole buffer";

    const HostRequest seen = onServer([&] { return driver_.seen.back(); });
    EXPECT_EQ(seen.code, oid::kRecordRead);
    EXPECT_EQ(seen.buffer.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(seen.buffer.begin() + request_layout::kRecordBufferBytes,
                                        seen.buffer.end()),
              std::vector<std::uint8_t>(16 - request_layout::kRecordBufferBytes, 0))
        << "the buffer past the input is zero";
    EXPECT_EQ(seen.dataAddress, 0x1000u);
    EXPECT_EQ(seen.dataArea, std::vector<std::uint8_t>(rid_size::kStatus, 0xEE));

    // An area that does not hold the record: the driver's -1 and nothing moved.
    ASSERT_EQ(link->info(recordRead(rid::kStatus, rid_size::kStatus, 0x1001), reply),
              LinkError::None);
    EXPECT_EQ(reply.result(), private_result::kFailed);
    EXPECT_EQ(reply.dataArea, std::vector<std::uint8_t>(rid_size::kStatus, 0xEE));
}

TEST_F(ServerTest, EnumerationAndStandardRequestsKeepTheHostsAnswers) {
    auto link = connect();
    std::vector<AdapterEntry> adapters;
    ASSERT_EQ(link->enumerate(adapters), LinkError::None);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].deviceName, "WL22501");

    InfoReply reply;
    ASSERT_EQ(link->info(simpleQuery(oid::kGenVendorDriverVersion, 2), reply), LinkError::None);
    // A two-byte buffer is too small for this query: the host answers invalid length and asks for
    // 4 bytes.
    EXPECT_EQ(reply.status, kStatusInvalidLength);
    EXPECT_EQ(reply.bytesNeeded, 4u);

    InfoRequest set = simpleQuery(oid::kGenCurrentPacketFilter);
    set.kind = RequestKind::Set;
    set.input = {1, 0, 0, 0};
    ASSERT_EQ(link->info(set, reply), LinkError::None);
    EXPECT_EQ(reply.status, kStatusSuccess);
    EXPECT_EQ(reply.bytesDone, 4u);
    EXPECT_TRUE(reply.output.empty()) << "a set returns no output";

    InfoRequest elsewhere = simpleQuery(oid::kMacEnabled);
    elsewhere.adapter = 5;
    // The fake driver reports a single adapter, so adapter 5 is answered as not found.
    ASSERT_EQ(link->info(elsewhere, reply), LinkError::None);
    EXPECT_EQ(reply.status, kStatusAdapterNotFound);
}

// Each broken frame closes its own connection with a Goodbye that says why,
// is logged, reaches no driver, and leaves another client's session alone.
TEST_F(ServerTest, BrokenFramesCloseOnlyTheirConnection) {
    auto good = connect();
    InfoReply reply;
    ASSERT_EQ(good->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);

    // Every broken case starts from this one valid request, with a single byte changed or bytes
    // added.
    const auto request = frameBytes(Frame{7, simpleQuery(oid::kMacEnabled)});
    auto withByte = [&](std::size_t at, std::uint8_t v) {
        auto b = request;
        b[at] = v;
        return b;
    };
    // Besides the extra byte, header byte 12 is raised by one. This case expects a malformed
    // message, not a truncated or an oversized one.
    auto trailing = request;
    trailing.push_back(0);
    trailing[12] = static_cast<std::uint8_t>(trailing[12] + 1);
    InfoRequest longInput = simpleQuery(oid::kMacEnabled);
    longInput.input = {1, 2, 3, 4};
    auto tooLong = frameBytes(Frame{7, longInput});
    tooLong[kHeaderBytes + 12] = 2;  // buffer length 2 under an input of 4

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"bad magic", withByte(0, 'X'), "not a driver host frame"},
        {"other version", withByte(4, 9), "unsupported protocol version"},
        {"unknown type", withByte(6, 0x55), "unknown message type"},
        {"oversized header alone",
         std::vector<std::uint8_t>{'C', 'V', 'D', 'L', 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0x40, 0},
         "oversized message"},
        {"trailing byte", trailing, "malformed message"},
        {"input over its buffer", tooLong, "oversized message"},
        {"a host's message", frameBytes(Frame{3, InfoReply{}}), "only the host sends"},
    };
    // Counted on the server's thread, so no request the server is still handling can be missed.
    const std::size_t before = onServer([&] { return driver_.seen.size(); });
    for (const Case& c : cases) {
        const int fd = rawConnect(server_->socketPath());
        ASSERT_GE(fd, 0) << c.name;
        sendRaw(fd, c.bytes);
        const std::vector<Frame> got = readUntilClosed(fd);
        ::close(fd);
        ASSERT_EQ(got.size(), 1u) << c.name;
        const auto* bye = std::get_if<Goodbye>(&got[0].message);
        ASSERT_NE(bye, nullptr) << c.name;
        EXPECT_NE(bye->reason.find(c.reason), std::string::npos) << c.name << ": " << bye->reason;
        EXPECT_TRUE(server_->waitForLog(bye->reason)) << c.name;

        // After each broken connection, the good client's session still answers. With seven cases
        // this adds seven driver requests, which the final count checks.
        ASSERT_EQ(good->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None) << c.name;
        EXPECT_EQ(reply.result(), 4) << c.name;
    }
    EXPECT_EQ(onServer([&] { return driver_.seen.size(); }), before + cases.size())
        << "only the good client's requests reached the driver";
}

TEST_F(ServerTest, AFrameCutShortByTheClientIsLoggedAsTruncated) {
    const auto bytes = frameBytes(Frame{1, recordRead(rid::kStatus, 64)});
    const int fd = rawConnect(server_->socketPath());
    ASSERT_GE(fd, 0);
    // Only 30 bytes of the frame are sent before closing, so the server sees the end of the
    // connection in the middle of a frame.
    sendRaw(fd, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30));
    ::close(fd);
    EXPECT_TRUE(server_->waitForLog("truncated message"));
    EXPECT_TRUE(server_->waitForClients(0));
    EXPECT_EQ(onServer([&] { return driver_.seen.size(); }), 0u);
}

TEST_F(ServerTest, AFrameLeftUnfinishedIsClosedWhenItsTimeIsUp) {
    const auto bytes = frameBytes(Frame{1, recordRead(rid::kStatus, 64)});
    const int fd = rawConnect(server_->socketPath());
    ASSERT_GE(fd, 0);
    // The frame stops after 20 bytes and the socket stays open. The server then drives itself only
    // through explicit service passes and virtual time.
    sendRaw(fd, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20));
    // This first pass lets the server take in the partial bytes before any virtual time passes.
    server_->runSync([&] { server_->server().service(); });
    server_->runSync([&] {
        // After 9'000'000 µs (9 s) the frame is still within its time; one more second reaches
        // 10'000'000 µs, which the Goodbye reports as 10000 ms.
        server_->clock().advance(9'000'000);
        server_->server().service();
    });
    EXPECT_EQ(onServer([&] { return server_->server().clientCount(); }), 1u)
        << "still within its time";
    server_->runSync([&] {
        server_->clock().advance(1'000'000);
        server_->server().service();
    });
    const std::vector<Frame> got = readUntilClosed(fd);
    ::close(fd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(std::get<Goodbye>(got[0].message).reason.find("not completed within 10000 ms"),
              std::string::npos);
}

TEST_F(ServerTest, AClientThatLeavesMidRequestLeavesNothingBehind) {
    // Set on the server's thread, so the fake driver holds the next request instead of answering
    // it.
    server_->runSync([&] { driver_.holdNextRequest = true; });
    const int fd = rawConnect(server_->socketPath());
    ASSERT_GE(fd, 0);
    sendRaw(fd, frameBytes(Frame{1, recordRead(rid::kStatus, rid_size::kStatus)}));
    ASSERT_TRUE(server_->waitForClients(1));
    // The request is with the driver when the client goes.
    for (int i = 0; i < 100 && onServer([&] { return driver_.seen.size(); }) == 0; ++i) {
        server_->runSync([&] { server_->server().service(); });
    }
    ASSERT_EQ(onServer([&] { return driver_.seen.size(); }), 1u);
    ::close(fd);
    EXPECT_TRUE(server_->waitForClients(0));
    // The driver finishes; its answer has nowhere to go and is dropped.
    EXPECT_TRUE(onServer([&] { return driver_.completePending(); }));
    EXPECT_EQ(onServer([&] { return server_->server().clientCount(); }), 0u);

    // A fresh client is still served normally, so the abandoned request left nothing behind.
    auto link = connect();
    InfoReply reply;
    ASSERT_EQ(link->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);
    EXPECT_EQ(reply.result(), 4);
}

TEST_F(ServerTest, OnlySubscribersHearOfCardsAndOnlyOfChanges) {
    auto subscriber = connect();
    auto other = connect();
    std::vector<AdapterEntry> now;
    ASSERT_EQ(subscriber->subscribe(now), LinkError::None);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(now[0].present);
    ASSERT_EQ(other->enumerate(now), LinkError::None);

    server_->runSync([&] {
        // Removing and then inserting the same card gives two changes. Both are checked in order
        // and only reach the subscriber.
        server_->server().adapterRemoved(0);
        server_->server().adapterInserted(0);
    });
    std::vector<EventMessage> events;
    // Events may arrive over several reads, so the loop polls in 20 ms slices, up to 200 times,
    // until two have come.
    for (int i = 0; i < 200 && events.size() < 2; ++i) {
        pollfd pfd{subscriber->fd(), POLLIN, 0};
        ::poll(&pfd, 1, 20);
        ASSERT_EQ(subscriber->readEvents(events), LinkError::None);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (EventMessage{CardEvent::Removed, 0, "WL22501"}));
    EXPECT_EQ(events[1], (EventMessage{CardEvent::Inserted, 0, "WL22501"}));

    // The other client's next answer is its answer, not an event.
    InfoReply reply;
    // The other client never subscribed, so the first frame it reads after the card changes is the
    // reply to its query.
    ASSERT_EQ(other->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);
    EXPECT_EQ(reply.result(), 4);
}

TEST_F(ServerTest, ClientsBeyondTheLimitAndClientsThatDoNotReadAreTurnedAway) {
    startServer([](ServerOptions& o) {
        // One client at most, and a 256-byte send queue, make both refusals easy to reach.
        o.maxClients = 1;
        o.maxQueuedBytes = 256;
    });
    auto first = connect();
    std::vector<AdapterEntry> now;
    ASSERT_EQ(first->subscribe(now), LinkError::None);

    auto second = connect();
    InfoReply reply;
    EXPECT_EQ(second->info(simpleQuery(oid::kMacEnabled), reply), LinkError::TooManyClients);
    // rfind at position 0 checks that the problem text begins with the phrase.
    EXPECT_EQ(second->problem().rfind("too many clients", 0), 0u) << second->problem();

    // The subscriber reads nothing while events pile up beyond what the
    // system's socket buffer takes.
    server_->runSync([&] {
        // Events are added until the server drops the subscriber, up to 40000 of them. The loop
        // stops as soon as the client count falls to zero.
        for (int i = 0; i < 40000 && server_->server().clientCount() > 0; ++i) {
            server_->server().adapterRemoved(0);
        }
    });
    EXPECT_TRUE(server_->waitForLog("does not read what the host sends it"));
    EXPECT_TRUE(server_->waitForClients(0));
}

TEST_F(ServerTest, WorldControlsReachTheWorld) {
    auto link = connect();
    WorldReply reply;
    ASSERT_EQ(link->world(WorldRequest{WorldOp::AccessPoint, 0, 0, 0, false, "Lobby"}, reply),
              LinkError::None);
    EXPECT_EQ(reply.status, WorldStatus::Done);
    ASSERT_EQ(link->world(WorldRequest{WorldOp::AccessPoint, 0, 0, 0, true, "Attic"}, reply),
              LinkError::None);
    EXPECT_EQ(reply.status, WorldStatus::UnknownTarget);
    // The driver saw both requests, so the unknown target is the driver's answer and not a refusal
    // by the server.
    const auto seen = onServer([&] { return driver_.worldRequests; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "Lobby");
    EXPECT_FALSE(seen[0].on);
}

TEST_F(ServerTest, EchoesReachTheHostOneAtATimePerConnection) {
    auto link = connect();
    struct Case {
        EchoRequest request;
        EchoReply reply;
    };
    // Each case pairs a request with the reply the fake driver gives it. Replies are compared as
    // whole values.
    const Case cases[] = {
        {EchoRequest{0, {10, 0, 0, 1}, 64, 7, 1000}, EchoReply{EchoOutcome::Replied, 6407}},
        {EchoRequest{0, {10, 0, 0, 9}, 0, 1, 1000}, EchoReply{EchoOutcome::TimedOut, 0}},
        {EchoRequest{3, {10, 0, 0, 1}, 2048, 2, 5000}, EchoReply{EchoOutcome::NotRunning, 0}},
    };
    for (const Case& c : cases) {
        EchoReply reply;
        ASSERT_EQ(link->echo(c.request, reply), LinkError::None);
        EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(onServer([&] { return driver_.echoRequests.size(); }), 3u);

    // A second echo sent before the first is answered waits for it.
    server_->runSync([&] { driver_.holdEchoes = true; });
    const int fd = rawConnect(server_->socketPath());
    ASSERT_GE(fd, 0);
    // Two echoes are sent back to back on one raw connection, with frame ids 1 and 2.
    sendRaw(fd, frameBytes(Frame{1, EchoRequest{0, {10, 0, 0, 1}, 1, 1, 1000}}));
    sendRaw(fd, frameBytes(Frame{2, EchoRequest{0, {10, 0, 0, 1}, 1, 2, 1000}}));
    ASSERT_TRUE(corvex::testing::waitUntil(
        [&] { return onServer([&] { return driver_.heldEchoes.size(); }) == 1; },
        std::chrono::seconds(5), std::chrono::milliseconds(5)));
    // Four echoes have reached the driver: three from the cases and the first raw one. The second
    // raw echo is still waiting at the server.
    EXPECT_EQ(onServer([&] { return driver_.echoRequests.size(); }), 4u) << "the second waits";
    EXPECT_TRUE(onServer([&] { return driver_.completeEcho(); }));
    ASSERT_TRUE(corvex::testing::waitUntil(
        [&] { return onServer([&] { return driver_.heldEchoes.size(); }) == 1; },
        std::chrono::seconds(5), std::chrono::milliseconds(5)));
    // Only once the first echo completes does the second reach the driver, making five in all.
    EXPECT_EQ(onServer([&] { return driver_.echoRequests.size(); }), 5u);
    EXPECT_TRUE(onServer([&] { return driver_.completeEcho(); }));
    ::shutdown(fd, SHUT_WR);
    const std::vector<Frame> answers = readUntilClosed(fd);
    ::close(fd);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (Frame{1, EchoReply{EchoOutcome::Replied, 101}}));
    EXPECT_EQ(answers[1], (Frame{2, EchoReply{EchoOutcome::Replied, 102}}));
}

TEST_F(ServerTest, AHostWithoutEchoesAnswersNotRunning) {
    server_.reset();
    ServerOptions options;
    options.socketPath = dir_.path() / "run" / "ornisn4d.sock";
    options.policy = AccessPolicy::forThisProcess("");
    ServerHooks hooks = driver_.hooks();
    // Without an echo hook, the server itself answers every echo with NotRunning.
    hooks.echo = nullptr;
    server_ = std::make_unique<ServerRig>(hooks, options);
    ASSERT_FALSE(server_->startError());
    EchoReply reply;
    ASSERT_EQ(connect()->echo(EchoRequest{0, {10, 0, 0, 1}, 64, 1, 1000}, reply), LinkError::None);
    EXPECT_EQ(reply.outcome, EchoOutcome::NotRunning);
}

// ---- A second user --------------------------------------------------------------------------

class SecondUserTest : public ServerTest {
  protected:
    void SetUp() override {
        // Running a child as another user needs the superuser, so without it these tests are
        // skipped.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "changing to a second user needs the superuser";
        }
        startServer([](ServerOptions& o) {
            o.policy = AccessPolicy::forThisProcess("");
            // Members of kAdminGroup, whether by their primary group or a supplementary one, are
            // treated as privileged.
            o.policy.privilegedGroup = kAdminGroup;
        });
    }

    // The checks a caller makes; `privileged` says which answers it expects.
    std::string probe(bool privileged) {
        // Each expectation that fails adds a phrase to the report, so an empty string means every
        // answer matched. The report is a string because the probe also runs in a child process.
        std::string report;
        // The probe has its own virtual clock, since it may run in a child, away from the
        // fixture's clock.
        VirtualClock clock;
        LinkConnection link(clock, server_->socketPath(), testTiming());
        auto expect = [&](const char* what, bool ok) {
            if (!ok) {
                report += std::string(what) + "; ";
            }
        };
        InfoReply reply;
        expect("an open query failed",
               link.info(simpleQuery(oid::kMacEnabled), reply) == LinkError::None &&
                   reply.status == kStatusSuccess && reply.result() == 4);
        expect("a status record read failed",
               link.info(recordRead(rid::kStatus, rid_size::kStatus), reply) == LinkError::None &&
                   reply.status == kStatusSuccess);

        // Guarded requests succeed for a privileged caller and are refused with access denied
        // otherwise. The open query, the status read and echoes succeed for both.
        const std::uint32_t guarded = privileged ? kStatusSuccess : kStatusAccessDenied;
        expect("radio on", link.info(simpleQuery(oid::kRadioOn), reply) == LinkError::None &&
                               reply.status == guarded);
        expect("key record read", link.info(recordRead(rid::kFirstWepKey, rid_size::kWepKey),
                                            reply) == LinkError::None &&
                                      reply.status == guarded);
        InfoRequest set = simpleQuery(oid::kGenCurrentPacketFilter);
        set.kind = RequestKind::Set;
        expect("standard set", link.info(set, reply) == LinkError::None && reply.status == guarded);
        WorldReply world;
        expect("world control", link.world(WorldRequest{WorldOp::Eject, 0, 0, 0, false, ""},
                                           world) == LinkError::None &&
                                    (world.status == WorldStatus::AccessDenied) != privileged);
        EchoReply echo;
        expect("echo",
               link.echo(EchoRequest{0, {10, 0, 0, 1}, 64, 1, 1000}, echo) == LinkError::None &&
                   echo.outcome == EchoOutcome::Replied);
        return report;
    }

    static constexpr gid_t kAdminGroup = 4242;
};

TEST_F(SecondUserTest, AnotherUserMayReadButNotChangeOrSeeKeys) {
    // The child runs as uid 65534 and gid 65534, with no supplementary groups.
    EXPECT_EQ(runInChild([&] { return probe(false); }, Identity{65534, 65534, {}}), "");
    EXPECT_TRUE(server_->waitForLog("access denied: client"));
    char radioOn[40];
    // The message holds the query's code as eight hex digits: 25 characters, plus 8 digits, plus
    // the terminator is 34, which fits in 40.
    std::snprintf(radioOn, sizeof radioOn, "may not make the query 0x%08X", oid::kRadioOn);
    EXPECT_TRUE(server_->waitForLog(radioOn));
    EXPECT_TRUE(server_->waitForLog("may not control the world"));
    // The refused radio query never reached the driver, and no world control did either.
    EXPECT_EQ(onServer([&] { return driver_.countOf(oid::kRadioOn); }), 0u);
    EXPECT_TRUE(onServer([&] { return driver_.worldRequests.empty(); }));
}

TEST_F(SecondUserTest, MembersOfTheAdministratorsGroupMayDoEverything) {
    // Privilege is granted once through a supplementary group and once through the primary group.
    EXPECT_EQ(runInChild([&] { return probe(true); }, Identity{65534, 65534, {kAdminGroup}}), "");
    EXPECT_EQ(runInChild([&] { return probe(true); }, Identity{65534, kAdminGroup, {}}), "");
    EXPECT_EQ(probe(true), "") << "the host's own user";
    // Three privileged probes each make one radio query, so the driver sees it three times.
    EXPECT_EQ(onServer([&] { return driver_.countOf(oid::kRadioOn); }), 3u);
}

// One user holds as many connections as it may (and the ordinary users' part
// of the pool) and waits; the superuser must still get through.
TEST_F(SecondUserTest, OneUserCannotLockOutTheOthers) {
    startServer([](ServerOptions& o) {
        o.policy = AccessPolicy::forThisProcess("");
        // Six connections in all, three per user, and three kept for the privileged. The other
        // user's fourth connection is refused, as both of those bounds are three.
        o.maxClients = 6;
        o.maxClientsPerUser = 3;
        o.reservedForPrivileged = 3;
    });
    // `holding` tells the test that the child holds its three connections; `release` lets the
    // child go, which closes them.
    int holding[2];
    int release[2];
    ASSERT_EQ(::pipe(holding), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::string childReport;
    // runInChild returns only when the child ends, and the child waits on the test. It is
    // therefore run on a thread, so the test can connect while the child holds its connections.
    std::thread other([&] {
        childReport = runInChild(
            [&]() -> std::string {
                VirtualClock clock;
                std::vector<std::unique_ptr<LinkConnection>> links;
                std::string report;
                InfoReply reply;
                for (int i = 0; i < 4; ++i) {
                    links.push_back(std::make_unique<LinkConnection>(clock, server_->socketPath(),
                                                                     testTiming()));
                    const LinkError e = links.back()->info(simpleQuery(oid::kMacEnabled), reply);
                    const LinkError want = i < 3 ? LinkError::None : LinkError::TooManyClients;
                    if (e != want) {
                        report += fmt::format("connection {}: {} ({}); ", i, describe(e),
                                              links.back()->problem());
                    }
                }
                char byte = 'h';
                [[maybe_unused]] ssize_t n = ::write(holding[1], &byte, 1);
                n = ::read(release[0], &byte, 1);
                return report;
            },
            Identity{65534, 65534, {}});
    });
    char byte = 0;
    // Reading from `holding` blocks until the child has made all four attempts.
    ASSERT_EQ(::read(holding[0], &byte, 1), 1);
    std::vector<std::unique_ptr<LinkConnection>> root;
    InfoReply reply;
    // The test process runs as the superuser, so it still gets in through the three reserved
    // connections.
    for (int i = 0; i < 3; ++i) {
        root.push_back(connect());
        EXPECT_EQ(root.back()->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None)
            << "root's connection " << i << ": " << root.back()->problem();
    }
    // With six connections open, a seventh is refused even for the superuser.
    root.push_back(connect());
    EXPECT_EQ(root.back()->info(simpleQuery(oid::kMacEnabled), reply), LinkError::TooManyClients)
        << "the pool is full now";
    // The child is released only after the test's own checks, so it holds its connections
    // throughout them.
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    other.join();
    EXPECT_EQ(childReport, "");
    for (int fd : {holding[0], holding[1], release[0], release[1]}) {
        ::close(fd);
    }
}

// Refused requests answered as fast as a user can send them must not each
// cost a line in the host's log.
TEST_F(SecondUserTest, RefusalsAreLoggedAFewAtATimePerUserAndSummarised) {
    startServer([](ServerOptions& o) {
        o.policy = AccessPolicy::forThisProcess("");
        // At most three refusals per window of 10'000'000 µs are logged; the rest are counted. Of
        // 200 refusals, 3 are logged and 197 appear in the summary.
        o.refusalLog.window = 10'000'000;
        o.refusalLog.burst = 3;
    });
    EXPECT_EQ(runInChild(
                  [&]() -> std::string {
                      VirtualClock clock;
                      LinkConnection link(clock, server_->socketPath(), testTiming());
                      InfoReply reply;
                      for (int i = 0; i < 200; ++i) {
                          if (link.info(simpleQuery(oid::kRadioOn), reply) != LinkError::None ||
                              reply.status != kStatusAccessDenied) {
                              return "a refusal was not answered as one";
                          }
                      }
                      return "";
                  },
                  Identity{65534, 65534, {}}),
              "");
    auto denials = [&] {
        const auto log = server_->log();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("access denied: client") != std::string::npos;
        });
    };
    // All 200 refusals were answered, yet only three denial lines were written.
    EXPECT_EQ(denials(), 3);
    server_->runSync([&] {
        // Passing the whole window lets the next service pass write the summary. That summary adds
        // no denial line.
        server_->clock().advance(10'000'000);
        server_->server().service();
    });
    EXPECT_TRUE(server_->waitForLog("197 requests refused to uid 65534 suppressed"));
    EXPECT_EQ(denials(), 3);
}

TEST_F(ServerTest, IdleConnectionsAreClosedAndClientsComeBackUnnoticed) {
    // The idle limit is 30'000'000 µs, 30 s on the virtual clock.
    startServer([](ServerOptions& o) { o.idleTimeout = 30'000'000; });
    auto idle = connect();
    auto listener = connect();
    InfoReply reply;
    ASSERT_EQ(idle->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);
    std::vector<AdapterEntry> now;
    ASSERT_EQ(listener->subscribe(now), LinkError::None);
    // A client that has not subscribed and is silent counts as idle, just like the client that
    // made one query.
    const int raw = rawConnect(server_->socketPath());  // connects and never sends
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(server_->waitForClients(3));

    server_->runSync([&] {
        // At 29 s all three connections remain. One more second brings it to 30 s, and both idle
        // clients are closed.
        server_->clock().advance(29'000'000);
        server_->server().service();
    });
    EXPECT_EQ(onServer([&] { return server_->server().clientCount(); }), 3u);
    server_->runSync([&] {
        server_->clock().advance(1'000'000);
        server_->server().service();
    });
    EXPECT_TRUE(server_->waitForClients(1)) << "the subscriber stays";
    const std::vector<Frame> got = readUntilClosed(raw);
    ::close(raw);
    ASSERT_EQ(got.size(), 1u);
    // The Goodbye's reason must begin with "idle".
    EXPECT_EQ(std::get<Goodbye>(got[0].message).reason.rfind("idle", 0), 0u);

    // The client that was closed makes its next call as if nothing happened.
    EXPECT_EQ(idle->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None) << idle->problem();
    EXPECT_EQ(reply.result(), 4);
}

// Out of descriptors, a waiting client keeps the socket readable: the host
// must not try (and log) again and again, and must take the client later.
TEST_F(ServerTest, OutOfDescriptorsTheHostPausesAcceptingAndSaysSoOnce) {
    // After a failed accept, the server waits 100'000 µs of virtual time before trying again.
    startServer([](ServerOptions& o) { o.acceptBackoff = 100'000; });
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    // A low limit makes running out quick wherever the system allows many.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit low = limit;
    // A cap of 4096 descriptors keeps the duplicating loop short even where the system allows many
    // more.
    low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Duplicating until dup fails uses up every free descriptor, so the server's next accept has
    // none to use.
    for (int fd = ::dup(waiting); fd >= 0; fd = ::dup(waiting)) {
        filler.push_back(fd);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, server_->socketPath().c_str(), sizeof addr.sun_path - 1);
    // The connect can succeed even though the server cannot accept yet, so the client waits in the
    // backlog and keeps the socket readable.
    const int connected = ::connect(waiting, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // 200 service passes over a readable socket must not lead to 200 attempts. The log check below
    // expects one complaint.
    for (int i = 0; i < 200; ++i) {
        server_->runSync([&] { server_->server().service(); });
    }
    // Descriptors and the old limit are restored before any assertion can end the test.
    for (int fd : filler) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(connected, 0);
    auto troubles = [&] {
        const auto log = server_->log();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("cannot accept clients") != std::string::npos;
        });
    };
    EXPECT_EQ(troubles(), 1);
    EXPECT_EQ(onServer([&] { return server_->server().clientCount(); }), 0u);

    server_->runSync([&] {
        // Once the backoff has passed, the server accepts the waiting client and logs its recovery
        // without complaining again.
        server_->clock().advance(100'000);
        server_->server().service();
        server_->server().service();
    });
    EXPECT_TRUE(server_->waitForClients(1));
    EXPECT_TRUE(server_->waitForLog("accepting clients again"));
    EXPECT_EQ(troubles(), 1);
    ::close(waiting);
}

// ---- The client's bounded waits ---------------------------------------------------------------

TEST(LinkConnectionTest, WithoutAHostACallFailsAtOnce) {
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    VirtualClock clock;
    LinkConnection link(clock, dir.path() / "nobody.sock", testTiming());
    std::vector<AdapterEntry> adapters;
    // No socket exists at this path, so the call fails at once; the virtual clock staying at 0
    // shows no wait was made.
    EXPECT_EQ(link.enumerate(adapters), LinkError::NoHost);
    EXPECT_NE(link.problem().find("nobody.sock"), std::string::npos);
    EXPECT_EQ(clock.now(), 0u) << "no waiting";
}

TEST(LinkConnectionTest, AHostThatNeverAnswersTimesOutOnTheClock) {
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    Listener silent;  // accepts into its backlog and never reads
    ASSERT_FALSE(silent.open(dir.path() / "run" / "silent.sock"));
    VirtualClock clock;
    LinkTiming timing;
    timing.replyTimeout = 2'000'000;
    // With no real poll time, each wait only steps the virtual clock by 100 ms. The 2 s reply
    // timeout is therefore reached after about 20 steps, in well under a real second.
    timing.pollSliceMs = 0;
    timing.idleStepMs = 100;
    LinkConnection link(clock, silent.path(), timing);
    const auto started = std::chrono::steady_clock::now();
    std::vector<AdapterEntry> adapters;
    EXPECT_EQ(link.enumerate(adapters), LinkError::Timeout);
    EXPECT_GE(clock.now(), 2'000'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "virtual time, not real";
    // The timed-out connection is dropped, so a later call starts afresh.
    EXPECT_FALSE(link.connected());
}

TEST_F(ServerTest, WhenTheHostGoesAwayCallsFailQuicklyAndAReturningHostIsFound) {
    auto link = connect();
    InfoReply reply;
    ASSERT_EQ(link->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);
    server_.reset();
    const Micros before = clock_.now();
    const LinkError first = link->info(simpleQuery(oid::kMacEnabled), reply);
    // The first call after the server is gone may fail on the old connection or when it tries to
    // reconnect, so either error is accepted.
    EXPECT_TRUE(first == LinkError::Closed || first == LinkError::NoHost) << describe(first);
    EXPECT_EQ(link->info(simpleQuery(oid::kMacEnabled), reply), LinkError::NoHost);
    // Both failures together used under 100'000 µs of virtual time.
    EXPECT_LT(clock_.now() - before, 100'000u) << "no waiting for a host that is gone";

    // The new server binds the same path, and the existing connection finds it on its next call.
    startServer();
    ASSERT_EQ(link->info(simpleQuery(oid::kMacEnabled), reply), LinkError::None);
    EXPECT_EQ(reply.result(), 4);
}

}  // namespace
}  // namespace corvex::driverlink
