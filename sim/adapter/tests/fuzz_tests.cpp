// Random register traffic, bounded and seeded: whatever the host writes, the
// device must neither crash nor break its interrupt and presence rules.
// Inputs that ever broke it stay below as regression cases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/adapter/testing/register_fuzz.h"

namespace corvex::sim::testing {
namespace {

AdapterResources busFor(std::uint32_t n) {
    return n % 3 == 0   ? AdapterResources::pci(0, 9, 11)
           : n % 3 == 1 ? AdapterResources::pcCard()
                        : AdapterResources::isa();
}

AdapterProfile profileFor(std::uint32_t n) {
    return n % 4 == 0 ? AdapterProfile::olderFirmware() : AdapterProfile::current();
}

void run(RegisterFuzz& fuzz, ChoiceSource& choices, int operations) {
    for (int op = 0; op < operations; ++op) {
        fuzz.step(choices);
        const std::string broken = fuzz.violation();
        ASSERT_EQ(broken, "") << "after operation " << op;
    }
    EXPECT_EQ(fuzz.recover(), "");
}

TEST(AdapterFuzz, RandomRegisterTrafficOnEveryBus) {
    // CORVEX_FUZZ_SEEDS runs a longer campaign by hand; the default keeps the suite quick.
    const char* env = std::getenv("CORVEX_FUZZ_SEEDS");
    const std::uint32_t seeds = env != nullptr ? static_cast<std::uint32_t>(std::atoi(env)) : 24;
    for (std::uint32_t seed = 1; seed <= seeds && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RegisterFuzz fuzz(profileFor(seed), busFor(seed));
        SeededChoices choices(seed);
        run(fuzz, choices, 2000);
    }
}

TEST(AdapterFuzz, KeptInputsStillPass) {
    // Inputs of the libFuzzer target (tests/adapter_fuzzer.cpp) kept as they
    // were found; each is replayed on every bus.
    const std::vector<std::vector<std::uint8_t>> inputs{
        {},
        std::vector<std::uint8_t>(64, 0xFF),
        std::vector<std::uint8_t>(64, 0x00),
    };
    for (std::size_t i = 0; i < inputs.size() && !HasFailure(); ++i) {
        for (std::uint32_t bus = 0; bus < 3; ++bus) {
            SCOPED_TRACE("input " + std::to_string(i) + " bus " + std::to_string(bus));
            RegisterFuzz fuzz(AdapterProfile::current(), busFor(bus));
            ByteChoices choices(inputs[i].data(), inputs[i].size());
            run(fuzz, choices, static_cast<int>(inputs[i].size() / 4 + 1));
        }
    }
}

}  // namespace
}  // namespace corvex::sim::testing
