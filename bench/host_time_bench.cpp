// Wall time of the driver host's start-up and of a firmware update, with the
// real programs on real time: ornisn4d on the default world and radioctl
// against its socket.
//
// Each figure is a ratio against a baseline taken in the same run: the
// waits the driver schedules on purpose, slept on the same machine in the
// same slices. The rest of the wall time is what the host, the simulated
// adapter and the programs add.
//
//   BM_StartUp         time until `radioctl status` answers
//                      / the bring-up's fixed waits (reset settle + pause
//                      before the enable)
//   BM_FirmwareUpdate  wall time of `radioctl flash` of a 128 KB image
//                      / (the update engine's scheduled ticks + the
//                      bring-up's fixed waits)
//
// Neither is run by the test suite:
//
//   host_time_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/firmware_image.h"
#include "platform/clock/real_clock.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace {

using namespace corvex;
using corvex::testing::ChildProgram;
using corvex::testing::CommandResult;
using corvex::testing::TempDir;
using SteadyClock = std::chrono::steady_clock;

// The bring-up's fixed waits (driver/limits.h: kResetSettleMs, kPreEnableMs).
constexpr std::uint32_t kFixedBringUpMs = 1000 + 300;
// The update engine's scheduled delays in order (each slept in ticks of at
// most 10 ms, as the engine's timer does), the last step's bring-up aside.
constexpr std::uint32_t kEngineDelaysMs[] = {1,    3000, 500, 10, 10, 10,
                                             7000, 2000, 10,  10, 10, 1000};
constexpr std::uint32_t kEngineBlockTicks = 128;
constexpr std::uint32_t kTickMs = 10;

double Seconds(SteadyClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Sleeps `ms` on the real clock in slices of at most `slice`, as the host's
// timers and stalls do. Returns the wall time it took.
double SleepSliced(std::uint32_t ms, std::uint32_t slice) {
    RealClock clock;
    const auto start = SteadyClock::now();
    for (std::uint32_t left = ms; left > 0;) {
        const std::uint32_t now = left < slice ? left : slice;
        clock.sleep(now);
        left -= now;
    }
    return Seconds(SteadyClock::now() - start);
}

CommandResult Radioctl(const std::filesystem::path& socket, const std::string& args,
                       std::chrono::seconds limit = std::chrono::seconds(120)) {
    return corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) + " " + args, limit,
                                       {{"CORVEX_DRIVER_SOCKET", socket.string()}});
}

// A host on the default world with a root and socket of its own.
struct Host {
    TempDir root{"bench-host."};
    std::filesystem::path socket = root.path() / "ornisn4d.sock";
    SteadyClock::time_point started = SteadyClock::now();
    ChildProgram program{{ORNISN4D_PROGRAM, "--socket", socket.string()},
                         {{"CORVEX_ROOT", root.path().string()}},
                         ChildProgram::Output::Stderr};

    // Seconds from the start until `radioctl status` answers.
    double untilStatusAnswers() {
        CommandResult status;
        const bool answered = corvex::testing::waitUntil(
            [&] {
                status = Radioctl(socket, "status", std::chrono::seconds(10));
                return status.status == 0;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(20));
        if (!answered) {
            throw std::runtime_error("the host never answered: " + program.output());
        }
        return Seconds(SteadyClock::now() - started);
    }
    ~Host() {
        program.signal(SIGTERM);
        program.waitExit(std::chrono::seconds(10));
    }
};

void BM_StartUp(benchmark::State& state) {
    double host = 0;
    double baseline = 0;
    for (auto _ : state) {
        baseline += SleepSliced(kFixedBringUpMs, kTickMs);
        Host h;
        if (!h.program.started()) {
            state.SkipWithError("ornisn4d did not start");
            return;
        }
        const double took = h.untilStatusAnswers();
        host += took;
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["host_s"] = host / n;
    state.counters["baseline_s"] = baseline / n;
    state.counters["ratio"] = host / baseline;
}

void BM_FirmwareUpdate(benchmark::State& state) {
    double update = 0;
    double baseline = 0;
    Host h;
    if (!h.program.started()) {
        state.SkipWithError("ornisn4d did not start");
        return;
    }
    h.untilStatusAnswers();
    fw::ImageSpec spec;
    spec.version = "5.20";
    const auto image = fw::buildImage(spec);
    const auto path = h.root.path() / "new.img";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(image->data(), 1, image->size(), f) != image->size()) {
            state.SkipWithError("cannot write the image");
            return;
        }
        std::fclose(f);
    }
    for (auto _ : state) {
        double scheduled = 0;
        for (std::uint32_t ms : kEngineDelaysMs) {
            scheduled += SleepSliced(ms, kTickMs);
        }
        for (std::uint32_t i = 0; i < kEngineBlockTicks; ++i) {
            scheduled += SleepSliced(kTickMs, kTickMs);
        }
        scheduled += SleepSliced(kFixedBringUpMs, kTickMs);
        baseline += scheduled;

        const auto start = SteadyClock::now();
        const auto flash = Radioctl(h.socket, "flash " + path.string());
        const double took = Seconds(SteadyClock::now() - start);
        if (flash.status != 0 || flash.output.find("\"stage\":8") == std::string::npos) {
            state.SkipWithError(("the update failed: " + flash.output).c_str());
            return;
        }
        update += took;
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["update_s"] = update / n;
    state.counters["baseline_s"] = baseline / n;
    state.counters["ratio"] = update / baseline;
}

}  // namespace

BENCHMARK(BM_StartUp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
