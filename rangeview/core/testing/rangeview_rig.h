// Everything a RangeView behaviour test needs, without a screen: virtual
// time, the fake desktop, a registry of the test's own, a scripted card, the
// link quality scale with a fixed jitter, and the program state over them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapter/card/testing/scripted_card.h"
#include "adapter/card/testing/temp_registry.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"
#include "rangeview/core/rangeview_app.h"

namespace corvex::rangeview::testing {

inline constexpr MacAddress kLobbyAp{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01};
inline constexpr MacAddress kAtticAp{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x02};

// The maker's own card reporting signal quality and normalized strength.
CapsRecord meterCaps(std::uint16_t softwareCaps = swcaps::kSignalQuality |
                                                  swcaps::kStrengthPercent);
CfgX200 infrastructureConfig();
CfgX200 adHocConfig();
// Associated with "Lobby": raw strength 60, strength 80 %, raw quality 96.
StatusRecord associatedStatus(const MacAddress& ap = kLobbyAp, std::string_view name = "Lobby");
StatusRecord unassociatedStatus();

class RangeViewRig {
  public:
    // `jitter` is the sequence the beacon quality's offset draws from.
    explicit RangeViewRig(std::shared_ptr<fake::FakeSession> session = nullptr,
                          std::vector<std::uint32_t> jitter = {0});

    // The card reports the typical records and is open.
    void typicalAdapter();

    VirtualClock clock;
    fake::FakeDesktop desktop;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    quality::LinkQualityScale scale;
    std::unique_ptr<CRangeViewApp> app;
    std::vector<std::string> errors;  // what the program reported on stderr

  private:
    std::vector<std::uint32_t> jitter_;
    std::size_t next_ = 0;
};

}  // namespace corvex::rangeview::testing
