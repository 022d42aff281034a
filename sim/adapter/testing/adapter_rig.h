// One simulated machine on virtual time with one adapter, its scripted radio
// and a register-level host, as the adapter's tests run it.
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

}  // namespace corvex::sim::testing
