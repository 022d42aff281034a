// libFuzzer target over the adapter's register interface (clang only):
//   cmake -DCMAKE_CXX_COMPILER=clang++ ... && ninja sim_adapter_fuzzer
//   ./sim_adapter_fuzzer -max_total_time=600 corpus/
// Inputs that fail go into KeptInputsStillPass in fuzz_tests.cpp.
#include <cstdio>
#include <cstdlib>

#include "sim/adapter/testing/register_fuzz.h"

using namespace corvex::sim;
using namespace corvex::sim::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteChoices choices(data, size);
    // The first draw picks the case: kind % 3 selects PCI, PC Card or ISA, and kinds 9 to 11 use
    // the older firmware. For example, kind 10 is a PC Card with older firmware.
    const std::uint32_t kind = choices.below(12);
    const AdapterResources resources = kind % 3 == 0   ? AdapterResources::pci(0, 9, 11)
                                       : kind % 3 == 1 ? AdapterResources::pcCard()
                                                       : AdapterResources::isa();
    RegisterFuzz fuzz(kind >= 9 ? AdapterProfile::olderFirmware() : AdapterProfile::current(),
                      resources);
    // Stops after 4000 operations or once the input runs out, since ByteChoices then returns only
    // zeros.
    for (int op = 0; op < 4000 && !choices.exhausted(); ++op) {
        fuzz.step(choices);
        if (const std::string broken = fuzz.violation(); !broken.empty()) {
            std::fprintf(stderr, "operation %d: %s\n", op, broken.c_str());
            // Aborting makes libFuzzer keep the input as a crash.
            std::abort();
        }
    }
    if (const std::string broken = fuzz.recover(); !broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
