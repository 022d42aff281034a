// What a program knows about the adapter it talks to: the adapter type, how
// many adapters it believes present, the model name, and (for the client
// utility) the registry key of the adapter driver's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "radiocard/ccard_x200.h"

namespace corvex {

// Adapter type: every command that needs the adapter first tests for
// kSupported.
namespace adaptertype {
inline constexpr int kNone = 0;       // no adapter usable
inline constexpr int kSupported = 6;  // an adapter of the family is open
}  // namespace adaptertype

// Shown wherever a command needs an adapter and there is none.
inline constexpr std::string_view kNoAdaptersFound = "No Corvex Wireless Ethernet Adapters Found!";

// The model name until the model check has run, and the client utility's
// name for every model.
inline constexpr std::string_view kDefaultModelName = "WL2250";
inline constexpr std::string_view kOtherModelName = "RM7300";

// The settings section of the firmware dialog, chosen with the driver key.
inline constexpr std::string_view kFirmwareSection = "Firmware\\WL2250";

class AdapterState {
  public:
    int type = adaptertype::kNone;
    std::string modelName{kDefaultModelName};
    // Registry path below HKEY_LOCAL_MACHINE of the driver's instance key;
    // empty until found.
    std::string driverKey;
    // "Firmware\WL2250" once chosen.
    std::string firmwareSection;

    bool supported() const { return type == adaptertype::kSupported; }

    // The number of adapters believed present. Start-up counts the first
    // one; card events add and remove. Never below 0.
    std::uint16_t count() const { return count_; }
    void countOne();
    void countOneLess();

    // True when the open adapter is the maker's own: its capabilities name a
    // manufacturer beginning "Brenn". False unless the adapter type is
    // kSupported. The capabilities are read on the first use that gets that
    // far and reused afterwards.
    bool modelCheck(CCardX200& card);

  private:
    std::uint16_t count_ = 0;
    std::optional<bool> makersOwn_;
};

}  // namespace corvex
