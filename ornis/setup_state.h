// The setup library's state and its entry points as C++: the selected card
// option's property table, the values of every table (kept as long as the
// library), probing for free resources, the setup dialog, the PC Card
// services check and the removal of an adapter's registry keys.
//
// The C entry points (entry_points.h) call one SetupState; the setup tool
// and the tests call it directly.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ornis/platform_layers.h"
#include "ornis/tables.h"
#include "platform/registry.h"

namespace corvex::ornis {

class SetupDialog;

// One option's table: its entries and their current values (texts).
struct PropertyTable {
    const CardOption* option = nullptr;
    std::vector<std::string> values;

    // The first entry of `keyword` (case ignored), or nothing.
    std::optional<std::size_t> find(std::string_view keyword) const;
};

inline constexpr std::string_view kContinue = "CONTINUE";
inline constexpr std::string_view kExit = "EXIT";
inline constexpr std::string_view kSoftexPcmcia = "SoftexPcmcia";
inline constexpr std::string_view kPcmcia = "Pcmcia";
// The product the removal entry points act for: our driver's service.
inline constexpr std::string_view kProductName = "WL2250";

// What the library works on. Every pointer may be null: without a registry
// nothing is counted or removed, without a service manager or detection
// nothing is probed, without a dialog AdapterSetup and AdapterReconfig go on
// as after OK.
struct SetupEnvironment {
    Registry* registry = nullptr;
    Detection* detection = nullptr;
    ServiceManager* services = nullptr;
    SystemDirectory* systemDirectory = nullptr;
    // Shows the setup dialog modally; true after OK.
    std::function<bool(SetupDialog&)> showDialog;
};

class SetupState {
  public:
    explicit SetupState(SetupEnvironment environment = {});

    SetupEnvironment& environment() { return env_; }

    // SetCardOption: selects the option's table; false for an unknown option
    // (then no table is selected).
    bool setCardOption(std::string_view option);
    // AdapterSetup: selects, probes (ISA and PCMCIA) and shows the dialog:
    // "CONTINUE" or "EXIT"; nothing for an unknown option.
    std::optional<std::string> adapterSetup(std::string_view option);
    // AdapterReconfig: selects and shows the dialog.
    std::optional<std::string> adapterReconfig(std::string_view option);
    // GetValue: the keyword's value in the selected table (kind 2 in
    // decimal); "" for an unknown keyword, without a table, or for a kind 2
    // text that is not a hexadecimal number of 32 bits.
    std::string getValue(std::string_view keyword) const;
    // SetValue: stores the value (kind 2: decimal text stored as
    // hexadecimal; a text that is not a decimal number of 32 bits changes
    // nothing). An unknown keyword is ignored.
    void setValue(std::string_view keyword, std::string_view value);
    // IsSoftexPcmcia: "SoftexPcmcia" or "Pcmcia".
    std::string isSoftexPcmcia() const;
    // RemoveAdapterSetVars and RemoveAdapterRemoveKeys.
    void removeAdapterSetVars(std::string_view product, std::string_view bus,
                              std::string_view cardKeyPath);
    void removeAdapterRemoveKeys();

    // The selected table, or nothing.
    PropertyTable* selected() { return selected_; }
    const PropertyTable* selected() const { return selected_; }

    // What RemoveAdapterSetVars remembered (for tests and the tool).
    struct Removal {
        std::string product;
        std::string bus;
        std::string instance;
        int makerCount = 0;
        int productCount = 0;
    };
    const std::optional<Removal>& removal() const { return removal_; }

  private:
    // The detected resources: the first free candidate of each kind, or the
    // default where probing is not possible or finds none.
    struct Detected {
        std::uint32_t interrupt = kDefaultInterrupt;
        std::uint32_t ioBase = kDefaultIoBase;
        std::uint32_t attributeMemory = kDefaultAttributeMemory;
    };
    Detected detectResources(const PropertyTable& table);
    void probe(PropertyTable& table);
    std::string showDialog(PropertyTable& table);

    SetupEnvironment env_;
    std::vector<PropertyTable> tables_;
    PropertyTable* selected_ = nullptr;
    std::optional<Removal> removal_;
};

// IsSoftexPcmcia reads the PC Card driver file in chunks of this size.
inline constexpr std::size_t kSoftexChunk = 4096;
// Where the PC Card drivers are listed by name.
inline constexpr std::string_view kPcCardsKey = "HARDWARE\\DESCRIPTION\\System\\PCMCIA PCCARDs";

// The control sets the removal searches, in order.
inline constexpr std::array<std::string_view, 7> kControlSets{
    "SYSTEM\\ControlSet000",    "SYSTEM\\ControlSet001", "SYSTEM\\ControlSet002",
    "SYSTEM\\ControlSet003",    "SYSTEM\\ControlSet004", "SYSTEM\\ControlSet005",
    "SYSTEM\\CurrentControlSet"};

// Whether a name may become part of a key path: no "\" and no control
// character.
bool safeKeyName(std::string_view name);

}  // namespace corvex::ornis
