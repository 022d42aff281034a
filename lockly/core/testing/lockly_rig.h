// Everything a Lockly window test needs, without a screen: virtual time, the
// fake desktop, a registry of the test's own, a scripted card showing a
// four-key adapter with 128-bit keys, and the program state over them with
// the cheapest password hashing.
#pragma once

#include <memory>
#include <string>

#include "adapter/card/testing/scripted_card.h"
#include "adapter/card/testing/temp_registry.h"
#include "lockly/core/lockly_app.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex::lockly::testing {

// The maker's own PC Card: firmware "1.21", WEP at all rates, four keys and
// 128-bit keys.
CapsRecord lockCaps();
// Infrastructure, WEP enabled.
CfgX200 wepConfig();
StatusRecord associated();

class LocklyRig {
  public:
    explicit LocklyRig(std::shared_ptr<fake::FakeSession> session = nullptr);

    // Gives the card the typical records and opens it.
    void typicalAdapter();
    // The user's own password as the program stores it.
    void userPassword(const std::string& password);

    VirtualClock clock;
    fake::FakeDesktop desktop;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    std::unique_ptr<CLocklyApp> app;
};

}  // namespace corvex::lockly::testing
