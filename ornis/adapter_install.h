// What the network setup's script does with the library's answers: writes
// an adapter's network card entry, services and keywords, rewrites them
// after a reconfiguration, and removes them. One writer of the layout that
// platform/ndishost/instances.h describes, used by `ornis-setup` and by the
// driver host for its default instances.
//
// Every change is one registry transaction: a refusal (the machine hive is
// written only by root and the administrators' group) or any other failure
// leaves nothing half-written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ornis/setup_state.h"
#include "platform/registry.h"

namespace corvex::ornis {

// The selected table's keywords as registry values: numbers as REG_DWORD,
// free text as REG_SZ. Fails, naming the property, for a number that is not
// one (a kind 2 text that is not a hexadecimal number of 32 bits, a choice
// or range value that is not a decimal one).
struct KeywordValues {
    std::vector<std::pair<std::string, RegValue>> values;
    std::string error;  // for a person; empty on success
};
KeywordValues keywordValues(const SetupState& state);

struct InstallOptions {
    std::optional<std::uint32_t> slot;  // PCI options need it
    // Whether the PC Card database entry is written (IsSoftexPcmcia answered
    // "Pcmcia").
    bool pcCardDatabase = true;
};

struct InstallOutcome {
    std::string instance;  // "WL2250<n>" on success
    std::string error;     // for a person; empty on success
    bool ok() const { return error.empty(); }
};

// Installs the adapter of the selected option with the table's values: the
// first free NetworkCards\<n>, the driver service and its event source when
// missing, the instance service and its Parameters, SOFTWARE\Corvex\WL2250,
// for PC Cards the PC Card database entry, and "Route" last.
InstallOutcome installAdapter(Registry& registry, const SetupState& state,
                              const InstallOptions& options);

// Selects the instance's option and fills its table from the instance's
// Parameters. Empty on success, else why not.
std::string loadAdapter(Registry& registry, SetupState& state, const std::string& instance);
// Writes the selected table's keywords into the instance's Parameters.
std::string rewriteAdapter(Registry& registry, const SetupState& state,
                           const std::string& instance);
// RemoveAdapterSetVars, RemoveAdapterRemoveKeys, then what the network
// setup does itself: the NetworkCards entry and the instance's element of
// "Route".
std::string removeAdapter(Registry& registry, SetupState& state, const std::string& instance);

// "WL2250<n>" for n in 1..99: n; otherwise nothing.
std::optional<int> instanceNumber(std::string_view instance);

}  // namespace corvex::ornis
