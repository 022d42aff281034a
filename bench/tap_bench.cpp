// The driver host under real traffic, through its TAP interface, each figure
// a ratio against a baseline taken in the same run:
//
//   BM_RoundTrip/56, /1472   ping's average round trip through the interface
//                            over the air's own for the same ping, the latter
//                            from the default world on virtual time (goal at
//                            most 1.2)
//   BM_Goodput/10            UDP goodput through the interface during a flood
//                            over the world's own saturation goodput at
//                            11 Mbit/s on virtual time (goal at least 0.95)
//   BM_FloodMemory/60        the host's resident memory after a flood of that
//                            many seconds over its memory before (goal at
//                            most 1.5)
//   BM_IdleCpu/60            processor time of the idle host over that many
//                            seconds of wall time, in percent of a core (goal
//                            under 0.2)
//
// The host runs the default world in a network namespace of its own, which
// needs root, /dev/net/tun and ip(8); without them each benchmark is skipped
// with the reason. The flood and idle figures take a minute each, so they
// are run by hand, not by the test suite:
//
//   tap_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/testing/tap_namespace.h"
#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"
#include "sim/world/testing/world_fixture.h"
#include "sim/world/world.h"

namespace {

using namespace corvex;
using namespace std::chrono_literals;
using host::testing::TapNamespace;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kLobbyIp = "10.0.0.1";
const sim::MacAddress kLobby{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};
constexpr std::size_t kUdpPayload = 1400;
// An Ethernet frame carrying kUdpPayload bytes of UDP: headers of Ethernet,
// IPv4 and UDP.
constexpr std::size_t kUdpFrameBody = 20 + 8 + kUdpPayload;

// ---- The air on its own, on virtual time ----------------------------------------------------

// The default world with one more station beside the adapter, driven
// directly: no driver, no host, only the air.
class AirOnly {
  public:
    AirOnly() {
        world_ = sim::World::load(CORVEX_DEFAULT_WORLD, clock_);
        sim::StationSetup setup;
        setup.name = "bench";
        station_ = &world_->radio().addStation(setup);
        recorder_ = std::make_unique<sim::testing::Recorder>(*station_, clock_);
        sim::StationConfig config = sim::testing::infrastructureConfig("02:00:00:00:00:50");
        config.ssids = {"corvex"};
        station_->enable(config);
        clock_.advance(1'000'000);
    }
    bool associated() const { return station_->link().associated; }

    // Average round trip of `count` pings of `bytes` data bytes to the Lobby.
    double pingMs(std::size_t bytes, int count) {
        Micros total = 0;
        for (int seq = 1; seq <= count; ++seq) {
            const std::size_t before = recorder_->frames.size();
            const Micros sent = clock_.now();
            station_->transmit(
                sim::testing::pingRequest(kLobby, self(), {10, 0, 0, 50}, {10, 0, 0, 1},
                                          static_cast<std::uint16_t>(seq), bytes),
                static_cast<std::uint32_t>(seq));
            while (recorder_->frames.size() == before && clock_.now() - sent < 1'000'000) {
                clock_.advance(10);
            }
            if (recorder_->frames.size() == before) {
                return 0;
            }
            total += recorder_->frameTimes.back() - sent;
            clock_.advance(50'000);
        }
        return static_cast<double>(total) / count / 1000.0;
    }

    // UDP payload bits per second of `frames` back-to-back frames.
    double saturationMbps(std::uint32_t frames) {
        const auto frame = sim::testing::ethernet(kLobby, self(), 0x0800,
                                                  std::vector<std::uint8_t>(kUdpFrameBody));
        const std::size_t before = recorder_->done.size();
        const Micros start = clock_.now();
        for (std::uint32_t n = 0; n < frames; ++n) {
            station_->transmit(frame, n);
        }
        while (recorder_->done.size() < before + frames && clock_.now() - start < 60'000'000) {
            clock_.advance(1000);
        }
        const Micros took = recorder_->doneTimes.back() - start;
        return static_cast<double>(frames) * kUdpPayload * 8 / static_cast<double>(took);
    }

  private:
    sim::MacAddress self() const {
        return sim::testing::infrastructureConfig("02:00:00:00:00:50").address;
    }

    VirtualClock clock_;
    std::unique_ptr<sim::World> world_;
    sim::Station* station_ = nullptr;
    std::unique_ptr<sim::testing::Recorder> recorder_;
};

// ---- The host through its TAP interface, on real time ----------------------------------------

// ornisn4d on the default world in a namespace of its own, its interface
// ctap0 up, associated and addressed.
class TapHost {
  public:
    TapHost() {
        if (auto why = host::testing::tapUnavailableReason()) {
            problem_ = *why;
            return;
        }
        ns_ = std::make_unique<TapNamespace>("corvex-bench");
        if (!ns_->ok()) {
            problem_ = "cannot make a network namespace";
            return;
        }
        daemon_.emplace(
            std::vector<std::string>{kIp, "netns", "exec", ns_->name(), ORNISN4D_PROGRAM, "--tap",
                                     "ctap0", "--socket", socket()},
            corvex::testing::ChildProgram::Env{{"CORVEX_ROOT", root_.path().string()}});
        if (!daemon_->started() || !daemon_->waitFor("TAP interface ctap0", 60s)) {
            problem_ = "the host made no interface: " + daemon_->output();
            return;
        }
        const bool carrier = corvex::testing::waitUntil(
            [&] { return ns_->exec("ip link show ctap0").find("LOWER_UP") != std::string::npos; },
            30s, 100ms);
        int status = -1;
        ns_->exec("ip addr add 10.0.0.50/24 dev ctap0", &status);
        if (!carrier || status != 0) {
            problem_ = "no link on ctap0";
            return;
        }
        ns_->exec(std::string("ping -c 2 -W 2 ") + kLobbyIp);  // the neighbour entry
        pid_ = ns_->process("ornisn4d");
        if (pid_ <= 0) {
            problem_ = "the host's process is not to be found";
        }
    }
    ~TapHost() {
        if (daemon_) {
            daemon_->stop(20s);
        }
    }

    // Why the host cannot run here; empty when it runs.
    const std::string& problem() const { return problem_; }
    pid_t pid() const { return pid_; }
    TapNamespace& ns() { return *ns_; }

    std::optional<host::testing::PingSummary> ping(std::size_t bytes, int count) {
        return host::testing::parsePing(ns_->exec("ping -q -c " + std::to_string(count) +
                                                  " -i 0.05 -W 2 -s " + std::to_string(bytes) +
                                                  " " + kLobbyIp));
    }
    // Unicast frames the adapter has sent, from its statistics, and when
    // they were read. Under a flood the driver refuses some record reads
    // while a transmission holds the adapter's command register, so the
    // read is tried again a few times.
    std::optional<std::pair<std::uint64_t, SteadyClock::time_point>> framesSent() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto r = corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) +
                                                       " --socket " + socket() + " stats");
            const auto at = SteadyClock::now();
            std::smatch m;
            if (std::regex_search(r.output, m, std::regex(R"("tx_unicast":(\d+))"))) {
                return std::make_pair(std::stoull(m[1]), at);
            }
        }
        return std::nullopt;
    }

  private:
    std::string socket() const { return (root_.path() / "ornisn4d.sock").string(); }

    corvex::testing::TempDir root_{"tap_bench."};
    std::unique_ptr<TapNamespace> ns_;
    std::optional<corvex::testing::ChildProgram> daemon_;
    std::string problem_;
    pid_t pid_ = -1;
};

// ---- Benchmarks -----------------------------------------------------------------------------

void BM_RoundTrip(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    constexpr int kPings = 50;
    for (auto _ : state) {
        AirOnly air;
        const double airMs = air.associated() ? air.pingMs(bytes, kPings) : 0;
        TapHost host;
        if (!host.problem().empty()) {
            state.SkipWithError(("skipped: " + host.problem()).c_str());
            return;
        }
        const auto tap = host.ping(bytes, kPings);
        if (airMs <= 0 || !tap || tap->received == 0) {
            state.SkipWithError("no round trip to measure");
            return;
        }
        state.counters["tap_ms"] = tap->avgMs;
        state.counters["air_ms"] = airMs;
        state.counters["ratio"] = tap->avgMs / airMs;
    }
}

void BM_Goodput(benchmark::State& state) {
    const auto seconds = state.range(0);
    for (auto _ : state) {
        AirOnly air;
        const double airMbps = air.associated() ? air.saturationMbps(2000) : 0;
        TapHost host;
        if (!host.problem().empty()) {
            state.SkipWithError(("skipped: " + host.problem()).c_str());
            return;
        }
        // The flood runs on; the window starts once the queues are full.
        std::thread flood(
            [&] { host.ns().floodUdp(kLobbyIp, kUdpPayload, std::chrono::seconds(seconds + 3)); });
        std::this_thread::sleep_for(2s);
        const auto first = host.framesSent();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const auto last = host.framesSent();
        flood.join();
        if (!first || !last || airMbps <= 0) {
            state.SkipWithError("no goodput to measure");
            return;
        }
        const double us =
            std::chrono::duration<double, std::micro>(last->second - first->second).count();
        const double tapMbps =
            static_cast<double>(last->first - first->first) * kUdpPayload * 8 / us;
        state.counters["tap_mbps"] = tapMbps;
        state.counters["air_mbps"] = airMbps;
        state.counters["ratio"] = tapMbps / airMbps;
    }
}

void BM_FloodMemory(benchmark::State& state) {
    const auto seconds = state.range(0);
    for (auto _ : state) {
        TapHost host;
        if (!host.problem().empty()) {
            state.SkipWithError(("skipped: " + host.problem()).c_str());
            return;
        }
        const long before = host::testing::residentKb(host.pid());
        const auto sent = host.ns().floodUdp(kLobbyIp, kUdpPayload, std::chrono::seconds(seconds));
        const long after = host::testing::residentKb(host.pid());
        if (before <= 0 || after <= 0) {
            state.SkipWithError("the host's memory is not to be read");
            return;
        }
        state.counters["datagrams"] = static_cast<double>(sent);
        state.counters["before_kb"] = static_cast<double>(before);
        state.counters["after_kb"] = static_cast<double>(after);
        state.counters["ratio"] = static_cast<double>(after) / static_cast<double>(before);
    }
}

void BM_IdleCpu(benchmark::State& state) {
    const auto seconds = state.range(0);
    for (auto _ : state) {
        TapHost host;
        if (!host.problem().empty()) {
            state.SkipWithError(("skipped: " + host.problem()).c_str());
            return;
        }
        // The host settles (association, the first requests) before the window.
        std::this_thread::sleep_for(2s);
        const double cpuBefore = host::testing::processorSeconds(host.pid());
        const auto start = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpuAfter = host::testing::processorSeconds(host.pid());
        const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (cpuBefore < 0 || cpuAfter < 0) {
            state.SkipWithError("the host's processor time is not to be read");
            return;
        }
        state.counters["cpu_s"] = cpuAfter - cpuBefore;
        state.counters["wall_s"] = wall;
        state.counters["percent_of_a_core"] = 100.0 * (cpuAfter - cpuBefore) / wall;
    }
}

BENCHMARK(BM_RoundTrip)->Arg(56)->Arg(1472)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Goodput)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodMemory)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCpu)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
