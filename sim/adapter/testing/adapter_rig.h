// One simulated machine on virtual time with one adapter, its scripted radio
// and a register-level host, as the adapter's tests run it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/registers.h"
#include "sim/adapter/testing/register_host.h"
#include "sim/adapter/testing/scripted_radio.h"

namespace corvex::sim::testing {

struct AdapterRig {
    explicit AdapterRig(AdapterProfile profile = AdapterProfile::current(),
                        AdapterResources resources = AdapterResources::pcCard(),
                        std::optional<std::filesystem::path> statePath = std::nullopt)
        : adapter(std::make_unique<Adapter>(clock, machine, std::move(profile), resources, radio,
                                            std::move(statePath))),
          host(clock, machine, resources) {}

    // A probed adapter with its MAC enabled, as a driver leaves it.
    void bringUp() {
        ASSERT_EQ(host.probe(), RegisterHost::Probe::Firmware);
        ASSERT_TRUE(host.command(reg::kCmdEnable));
    }

    VirtualClock clock;
    Machine machine{clock};
    ScriptedRadio radio{clock};
    std::unique_ptr<Adapter> adapter;
    RegisterHost host;
};

// Record images to and from the typed views of the records library.
template <typename Record>
Record recordFrom(const std::vector<std::uint8_t>& bytes) {
    Record r;
    std::copy_n(bytes.begin(), std::min(bytes.size(), Record::size()), r.data());
    return r;
}

template <typename Record>
std::vector<std::uint8_t> bytesOf(const Record& r) {
    return std::vector<std::uint8_t>(r.data(), r.data() + Record::kSize);
}

inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) |
           (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

}  // namespace corvex::sim::testing
