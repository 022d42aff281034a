// One simulated machine with one adapter, its scripted radio and a host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "contract/records.h"
#include "platform/clock/virtual_clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/registers.h"
#include "sim/adapter/tests/scripted_radio.h"
#include "sim/adapter/tests/test_host.h"

namespace corvex::sim::test {

struct Rig {
    explicit Rig(AdapterProfile profile = AdapterProfile::current(),
                 AdapterResources resources = AdapterResources::pcCard(),
                 std::optional<std::filesystem::path> statePath = std::nullopt)
        : adapter(std::make_unique<Adapter>(clock, machine, std::move(profile), resources, radio,
                                            std::move(statePath))),
          host(clock, machine, resources) {}

    // A probed adapter with its MAC enabled, as a driver leaves it.
    void bringUp() {
        ASSERT_EQ(host.probe(), TestHost::Probe::Firmware);
        ASSERT_TRUE(host.command(reg::kCmdEnable));
    }

    VirtualClock clock;
    Machine machine{clock};
    ScriptedRadio radio{clock};
    std::unique_ptr<Adapter> adapter;
    TestHost host;
};

}  // namespace corvex::sim::test
