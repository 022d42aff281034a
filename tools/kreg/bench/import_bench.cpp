// kreg import of a script of 2,000 values as it runs now (one transaction for
// the hive) against the same entries applied one call each (one transaction
// each, as an import ran before) in the same run, on fresh hives each time
// in the system's temporary directory: what a commit costs is its write to
// the disk, so a memory file system would hide it. The counters give both
// times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"
#include "tools/kreg/reg_file.h"

namespace {

using namespace corvex;
using Clock = std::chrono::steady_clock;

constexpr int kValues = 2000;

std::vector<kreg::RegFileEntry> script() {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvex\\Bench]\r\n";
    for (int i = 0; i < kValues; ++i) {
        text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\r\n";
    }
    std::vector<kreg::RegFileEntry> entries;
    kreg::parseRegFile(text, entries);
    return entries;
}

// Seconds to apply `entries` to fresh hives, in one import or one call each.
double timeImport(const std::vector<kreg::RegFileEntry>& entries, bool oneCallEach, bool& ok) {
    corvex::testing::TempDir dir("kreg-bench-", corvex::testing::TempDir::Place::System);
    VirtualClock clock;
    auto reg = openRegistry({dir / "machine" / "registry.db", dir / "user" / "registry.db"},
                            {&clock, 5000});
    const auto t0 = Clock::now();
    if (oneCallEach) {
        for (const kreg::RegFileEntry& e : entries) {
            ok = ok && kreg::applyRegFile(*reg, {e}).ok();
        }
    } else {
        ok = ok && kreg::applyRegFile(*reg, entries).ok();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ImportOfTwoThousandValues(benchmark::State& state) {
    const std::vector<kreg::RegFileEntry> entries = script();
    if (entries.size() != kValues + 1) {
        state.SkipWithError("the script did not parse");
        return;
    }
    double oneEach = 0;
    double whole = 0;
    bool ok = true;
    for (auto _ : state) {
        oneEach += timeImport(entries, true, ok);
        const double t = timeImport(entries, false, ok);
        whole += t;
        state.SetIterationTime(t);
    }
    if (!ok) {
        state.SkipWithError("an import failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_call_each_ms"] = oneEach / n * 1000;
    state.counters["import_ms"] = whole / n * 1000;
    state.counters["ratio"] = oneEach / whole;
}
BENCHMARK(BM_ImportOfTwoThousandValues)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
