// ReadRID of the status record against a raw Unix-socket round trip of the
// same sizes in the same run. Each iteration makes one raw round trip and one
// ReadRID, so both see the same machine load; the counters give both times
// and their ratio (the goal is at most 2).
//
//   BM_StatusReadRidThroughTheDriver  library, socket, driver host's request hooks, NDIS host,
//       miniport and simulated adapter of the default world, on virtual time
//       (the driver's busy waits cost no real time: the figure is the work
//       of the chain)
//   BM_StatusReadRidThroughTheLink    library, socket and server, with the
//       driver's stand-in behind them: the link's share alone
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "contract/records_rid.h"
#include "platform/clock/real_clock.h"
#include "platform/driverlink/protocol.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/ccard_7300.h"
#include "radiocard/testing/host_rig.h"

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

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Times `readRid` against a raw round trip of the same frame sizes.
template <typename ReadRid>
void measureAgainstRawSocket(benchmark::State& state, std::size_t count, ReadRid readRid) {
    const auto [requestBytes, replyBytes] = frameSizes(count);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // The raw round trip: a thread that only reads the request and writes
    // the reply.
    std::thread echo([fd = fds[1], requestBytes = requestBytes, replyBytes = replyBytes] {
        std::vector<std::uint8_t> in(requestBytes);
        std::vector<std::uint8_t> out(replyBytes, 0x5A);
        while (readAll(fd, in.data(), in.size()) && writeAll(fd, out.data(), out.size())) {
        }
    });
    std::vector<std::uint8_t> request(requestBytes, 0xA5);
    std::vector<std::uint8_t> reply(replyBytes);

    std::vector<double> raw;
    std::vector<double> library;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ok = writeAll(fds[0], request.data(), request.size()) &&
             readAll(fds[0], reply.data(), reply.size());
        const auto t1 = Clock::now();
        ok = ok && readRid();
        const auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("a round trip failed");
            break;
        }
        raw.push_back(std::chrono::duration<double>(t1 - t0).count());
        library.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);

    // Medians: on a busy machine a few round trips wait for the scheduler
    // far longer than the rest, and would decide a mean.
    if (ok && !raw.empty()) {
        const double rawUs = median(raw) * 1e6;
        const double readRidUs = median(library) * 1e6;
        state.counters["raw_us"] = rawUs;
        state.counters["read_rid_us"] = readRidUs;
        state.counters["ratio"] = readRidUs / rawUs;
    }
}

constexpr int kStatusBytes = static_cast<int>(rid_size::kStatus);

// Opens the card on the host at `socket` and times its ReadRID of the status
// record.
void measureStatusReads(benchmark::State& state, const std::filesystem::path& socket,
                        corvex::Clock& clock) {
    radiocard::CardOptions options;
    options.socketPath = socket;
    options.clock = &clock;
    CCard7300 card(options);
    if (card.Open() != 0) {
        state.SkipWithError("the card did not open");
        return;
    }
    std::vector<std::uint8_t> status(kStatusBytes);
    measureAgainstRawSocket(state, kStatusBytes, [&] {
        return card.ReadRID(rid::kStatus, status.data(), kStatusBytes) == 0;
    });
}

void BM_StatusReadRidThroughTheDriver(benchmark::State& state) {
    corvex::testing::TempDir dir{"dl-", corvex::testing::TempDir::Place::TestRoot,
                                 corvex::testing::TempDir::kOthersPassThrough};
    radiocard::testing::HostRig rig(dir.path(), CORVEX_DEFAULT_WORLD);
    if (rig.error()) {
        state.SkipWithError(rig.error()->c_str());
        return;
    }
    radiocard::testing::LockstepClock clock(rig);
    measureStatusReads(state, rig.socketPath(), clock);
}
BENCHMARK(BM_StatusReadRidThroughTheDriver)->UseManualTime()->MinTime(2.0);

void BM_StatusReadRidThroughTheLink(benchmark::State& state) {
    corvex::testing::TempDir dir{"dl-", corvex::testing::TempDir::Place::TestRoot,
                                 corvex::testing::TempDir::kOthersPassThrough};
    driverlink::testing::FakeDriver driver;
    driver.records[rid::kStatus] = std::vector<std::uint8_t>(kStatusBytes, 0x50);
    driverlink::ServerOptions options;
    options.socketPath = dir.path() / "run" / "ornisn4d.sock";
    options.policy = driverlink::AccessPolicy::forThisProcess("");
    driverlink::testing::ServerRig server(driver.hooks(), options);
    if (server.startError()) {
        state.SkipWithError(server.startError()->c_str());
        return;
    }
    RealClock clock;
    measureStatusReads(state, options.socketPath, clock);
}
BENCHMARK(BM_StatusReadRidThroughTheLink)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
