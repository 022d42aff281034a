// Frames per second through the miniport and the simulated adapter on
// virtual time, with the radio's air time switched off, so that the figure
// is the host-side cost of one frame: the send handler, the copy into the
// adapter's buffer, the transmit command and its events (transmit), or the
// receive event, the copy out, the filter and the indication (receive).
//
// Baseline in the same run: the same frames written into a pipe and read
// back, the kernel's cheapest frame path. Each driver benchmark reports
// `ratio`, its cost per frame over the baseline's for the same size.
//
//   frames_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/sim_world.h"
#include "platform/clock/virtual_clock.h"
#include "platform/ndis.h"
#include "platform/ndishost/instances.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/world/world.h"

namespace {

using namespace corvex;
using SteadyClock = std::chrono::steady_clock;

std::vector<std::uint8_t> MakeFrame(std::size_t size, const std::array<std::uint8_t, 6>& to,
                                    const std::array<std::uint8_t, 6>& from) {
    std::vector<std::uint8_t> f(size, 0x5A);
    std::memcpy(f.data(), to.data(), 6);
    std::memcpy(f.data() + 6, from.data(), 6);
    f[12] = 0x08;
    f[13] = 0x00;
    return f;
}

// The kernel baseline: nanoseconds per frame for a pipe write and read of
// `size` bytes, measured once per size.
double BaselineNs(std::size_t size) {
    static std::map<std::size_t, double> cache;
    if (auto it = cache.find(size); it != cache.end()) {
        return it->second;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("no pipe");
    }
    std::vector<std::uint8_t> out(size, 0x5A);
    std::vector<std::uint8_t> in(size);
    constexpr int kFrames = 200'000;
    const auto start = SteadyClock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (write(fds[1], out.data(), size) != static_cast<ssize_t>(size) ||
            read(fds[0], in.data(), size) != static_cast<ssize_t>(size)) {
            throw std::runtime_error("pipe loop failed");
        }
    }
    const double ns =
        std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() / kFrames;
    close(fds[0]);
    close(fds[1]);
    cache[size] = ns;
    return ns;
}

// The default world without air time, its adapter driven by the miniport on
// the virtual-time host, associated and ready.
class DefaultWorldRig {
  public:
    DefaultWorldRig() {
        sim::WorldOptions options;
        options.airtime = false;
        world_ = sim::World::load(CORVEX_DEFAULT_WORLD, clock_, options);
        auto& m = world_->machine();
        ndis_ = std::make_unique<ndishost::testing::NdisRig>(
            clock_, ndishost::HostMachine{&m, &m, &m, &m}, dir_.path());
        if (!ndis_->loadDriver(ndis::DriverEntry)) {
            throw std::runtime_error("the miniport did not load");
        }
        const auto names = ndis_->installDefaults(host::sitesOf(*world_));
        if (names.empty()) {
            throw std::runtime_error("no adapter instance");
        }
        id_ = ndis_->start(names.front());
        const bool up = ndis_->runUntil(
            [this] { return ndis_->indicated(ndis::NDIS_STATUS_MEDIA_CONNECT); }, 30'000'000);
        if (!up) {
            throw std::runtime_error("the adapter did not associate");
        }
        const auto mac =
            ndis_->query(id_, ndis::OID_802_3_CURRENT_ADDRESS, std::vector<std::uint8_t>(6));
        if (mac.status == ndis::NDIS_STATUS_SUCCESS && mac.buffer.size() >= 6) {
            std::memcpy(own_.data(), mac.buffer.data(), 6);
        } else {
            own_ = world_->scenario().adapters.front().profile.factoryAddress;
        }
    }
    ~DefaultWorldRig() {
        ndis_.reset();
        world_.reset();
    }

    ndishost::testing::NdisRig& ndis() { return *ndis_; }
    ndishost::AdapterId id() const { return id_; }
    sim::Adapter& adapter() { return world_->adapter(0); }
    const std::array<std::uint8_t, 6>& own() const { return own_; }

  private:
    VirtualClock clock_;
    corvex::testing::TempDir dir_{"frames_bench."};
    std::unique_ptr<sim::World> world_;
    std::unique_ptr<ndishost::testing::NdisRig> ndis_;
    ndishost::AdapterId id_ = 0;
    std::array<std::uint8_t, 6> own_{};
};

constexpr std::array<std::uint8_t, 6> kAccessPoint{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};

void Report(benchmark::State& state, std::size_t size, double elapsedNs, std::int64_t frames) {
    const double perFrame = frames > 0 ? elapsedNs / static_cast<double>(frames) : 0;
    const double baseline = BaselineNs(size);
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * static_cast<std::int64_t>(size));
    state.counters["ns_per_frame"] = perFrame;
    state.counters["baseline_ns"] = baseline;
    state.counters["ratio"] = baseline > 0 ? perFrame / baseline : 0;
}

void BM_Transmit(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DefaultWorldRig rig;
    const auto frame = MakeFrame(size, kAccessPoint, rig.own());
    std::int64_t frames = 0;
    const auto start = SteadyClock::now();
    for (auto _ : state) {
        if (rig.ndis().send(rig.id(), frame, 10'000'000) != ndis::NDIS_STATUS_SUCCESS) {
            state.SkipWithError("a send did not complete");
            return;
        }
        ++frames;
    }
    Report(state, size,
           std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count(), frames);
}

void BM_Receive(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DefaultWorldRig rig;
    const auto frame = MakeFrame(size, rig.own(), kAccessPoint);
    rig.ndis().clearRecorded();
    std::int64_t frames = 0;
    const auto start = SteadyClock::now();
    for (auto _ : state) {
        rig.adapter().frameReceived(frame);
        if (!rig.ndis().runUntil([&rig] { return !rig.ndis().receivedFrames().empty(); },
                                 10'000'000)) {
            state.SkipWithError("a frame was not indicated");
            return;
        }
        rig.ndis().clearRecorded();
        ++frames;
    }
    Report(state, size,
           std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count(), frames);
}

void BM_PipeLoop(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::vector<std::uint8_t> out(size, 0x5A);
    std::vector<std::uint8_t> in(size);
    for (auto _ : state) {
        if (write(fds[1], out.data(), size) != static_cast<ssize_t>(size) ||
            read(fds[0], in.data(), size) != static_cast<ssize_t>(size)) {
            state.SkipWithError("pipe loop failed");
            break;
        }
    }
    close(fds[0]);
    close(fds[1]);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PipeLoop)->Arg(64)->Arg(1514);
BENCHMARK(BM_Transmit)->Arg(64)->Arg(1514)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Receive)->Arg(64)->Arg(1514)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
