// ReadRID of the status record through the library, the socket and the host's
// server, against a raw Unix-socket round trip of the same sizes in the same
// run. Each iteration makes one raw round trip and one ReadRID, so both see
// the same machine load; the counters give both times and their ratio (the
// goal is at most 2).
//
// Behind the server answers the driver's stand-in, so the figure is the cost
// of the library and the link; the driver and the model add their own work.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock/real_clock.h"
#include "platform/driverlink/protocol.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_thread.h"
#include "platform/driverlink/testing/temp_dir.h"
#include "radiocard/ccard_7300.h"

namespace {

using namespace corvex;
using Clock = std::chrono::steady_clock;

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The sizes of the frames one ReadRID of `count` bytes sends and receives.
std::pair<std::size_t, std::size_t> frameSizes(std::size_t count) {
    driverlink::InfoRequest request;
    request.code = oid::kRecordRead;
    request.bufferLength = request_layout::kRecordBufferBytes;
    request.input.assign(request_layout::kRecordBufferBytes, 0);
    request.dataArea.assign(count, 0);
    driverlink::InfoReply reply;
    reply.output.assign(request_layout::kRecordBufferBytes, 0);
    reply.dataArea.assign(count, 0);
    return {driverlink::encodeFrame({1, request})->size(),
            driverlink::encodeFrame({1, reply})->size()};
}

void BM_StatusReadRidAgainstRawSocket(benchmark::State& state) {
    constexpr int kStatusBytes = 128;
    driverlink::testing::TempDir dir;
    driverlink::testing::FakeDriver driver;
    driver.records[0xFF50] = std::vector<std::uint8_t>(kStatusBytes, 0x50);
    driverlink::ServerOptions options;
    options.socketPath = dir.path() / "run" / "ornisn4d.sock";
    options.policy = driverlink::AccessPolicy::forThisProcess("");
    driverlink::testing::ServerThread server(driver.hooks(), options);
    if (server.startError()) {
        state.SkipWithError(server.startError()->c_str());
        return;
    }
    RealClock clock;
    radiocard::CardOptions cardOptions;
    cardOptions.socketPath = options.socketPath;
    cardOptions.clock = &clock;
    CCard7300 card(cardOptions);
    if (card.Open() != 0) {
        state.SkipWithError("the card did not open");
        return;
    }

    // The raw round trip: the same request and reply sizes over a socket
    // pair, answered by a thread that only reads and writes.
    const auto [requestBytes, replyBytes] = frameSizes(kStatusBytes);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([fd = fds[1], requestBytes = requestBytes, replyBytes = replyBytes] {
        std::vector<std::uint8_t> in(requestBytes);
        std::vector<std::uint8_t> out(replyBytes, 0x5A);
        while (readAll(fd, in.data(), in.size()) && writeAll(fd, out.data(), out.size())) {
        }
    });
    std::vector<std::uint8_t> request(requestBytes, 0xA5);
    std::vector<std::uint8_t> reply(replyBytes);
    std::vector<std::uint8_t> status(kStatusBytes);

    double raw = 0;
    double library = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ok = writeAll(fds[0], request.data(), request.size()) &&
             readAll(fds[0], reply.data(), reply.size());
        const auto t1 = Clock::now();
        ok = ok && card.ReadRID(0xFF50, status.data(), kStatusBytes) == 0;
        const auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("a round trip failed");
            break;
        }
        raw += std::chrono::duration<double>(t1 - t0).count();
        library += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);

    const double n = static_cast<double>(state.iterations());
    if (ok && n > 0) {
        state.counters["raw_us"] = raw / n * 1e6;
        state.counters["read_rid_us"] = library / n * 1e6;
        state.counters["ratio"] = library / raw;
    }
}
BENCHMARK(BM_StatusReadRidAgainstRawSocket)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
