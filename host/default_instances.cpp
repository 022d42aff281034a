/*
 * Installs one default adapter instance in the registry for each adapter site. It picks a setup
 * card option from the site's bus. It then runs the setup library's install inside one
 * LocalMachine transaction, so the whole call either hands back every new instance name or an
 * error.
 */
#include "host/default_instances.h"

#include <fmt/format.h>

#include "ornis/adapter_install.h"
#include "ornis/machine_layers.h"
#include "ornis/setup_state.h"

namespace corvex::host {

// The switch checks only for ISA and PCI, so every other bus value is treated as a PC Card. A site
// with attributeMemory 0xD0000 gets PCMCIA6200, and one with 0 gets PCMCIA7300.
std::string defaultCardOption(const ndishost::AdapterSite& site) {
    switch (site.bus) {
        case ndis::NdisInterfaceIsa:
            return "ISA7300";
        case ndis::NdisInterfacePci:
            return "PCI7300";
        default:
            return site.attributeMemory != 0 ? "PCMCIA6200" : "PCMCIA7300";
    }
}

bool installDefaultInstances(Registry& registry, const std::vector<ndishost::AdapterSite>& sites,
                             std::vector<std::string>& instances, std::string& error) {
    // Cleared first so that any failure below leaves the caller with no names.
    instances.clear();
    // Any instance that is already configured stops the call before the transaction starts.
    if (!ndishost::configuredInstances(registry).empty()) {
        error = fmt::format("adapter instances are already configured under {}",
                            ndishost::linkageKey());
        return false;
    }
    // One system directory is shared by the SetupState of every site.
    ornis::MachineSystemDirectory systemDirectory;
    std::vector<std::string> names;
    // If one install fails, the loop stops, and that install's error is the status of the
    // transaction.
    const RegStatus status = registry.transaction(Hive::LocalMachine, [&]() -> RegStatus {
        for (const auto& site : sites) {
            // A fresh setup state for each site, so that values set for one adapter never carry
            // over to the next.
            ornis::SetupState state(
                ornis::SetupEnvironment{&registry, nullptr, nullptr, &systemDirectory, {}});
            state.setCardOption(defaultCardOption(site));
            ornis::InstallOptions options;
            // The PC Card database is used only when the chosen card option reports the
            // ornis::kPcmcia kind.
            options.pcCardDatabase = state.isSoftexPcmcia() == ornis::kPcmcia;
            if (site.bus == ndis::NdisInterfacePci) {
                // A PCI adapter is found by its slot, so no resource keywords are written for it.
                options.slot = site.pciSlot;
            } else {
                // The keywords take decimal text, so an I/O base of 0x300 is written as "768".
                state.setValue(ornis::kIoBaseKeyword, std::to_string(site.ioBase));
                state.setValue(ornis::kInterruptKeyword, std::to_string(site.interrupt));
                state.setValue(ornis::kAttributeMemoryKeyword,
                               std::to_string(site.attributeMemory));
            }
            const auto outcome = ornis::installAdapter(registry, state, options);
            if (!outcome.ok()) {
                return {RegError::InvalidArgument, outcome.error};
            }
            names.push_back(outcome.instance);
        }
        return RegStatus::success();
    });
    if (!status.ok()) {
        error = status.message;
        return false;
    }
    // Names collected during the transaction reach the caller only after it succeeds.
    instances = std::move(names);
    return true;
}

}  // namespace corvex::host
