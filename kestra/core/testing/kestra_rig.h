// Everything a Kestra window test needs, without a screen: virtual time, the
// fake desktop, a registry of the test's own, a scripted card showing a
// typical adapter, the link quality scale without jitter, and the program
// state over them.
#pragma once

#include <memory>
#include <string>

#include "adapter/card/testing/scripted_card.h"
#include "adapter/card/testing/temp_registry.h"
#include "kestra/core/kestra_app.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex::kestra::testing {

// The records of a typical adapter: the maker's own PC Card, ETSI channel
// set, levels 1 to 100 mW, signal quality and normalized strength reported,
// a usable signal-strength table; infrastructure, associated with "Lobby".
CapsRecord typicalCaps();
CfgX200 typicalConfig();
SsidList typicalSsids();
StatusRecord associatedStatus();
Statistics32 typicalStats(std::uint32_t upTimeSeconds = 3723);
// Entry r: percent min(r, 100), magnitude 100 - r / 2.
SignalStrengthTable typicalSignalTable();

// Gives a scripted card the typical records and boot block, and opens it.
void giveTypicalAdapter(corvex::testing::ScriptedCard& card);

class KestraRig {
  public:
    // Rigs given the same session share the single-instance locks.
    explicit KestraRig(std::string commandLine = {},
                       std::shared_ptr<fake::FakeSession> session = nullptr);

    // Gives the card the typical records and opens it.
    void typicalAdapter();

    VirtualClock clock;
    fake::FakeDesktop desktop;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    quality::LinkQualityScale scale;
    std::unique_ptr<CKestraApp> app;
};

}  // namespace corvex::kestra::testing
