// The host's default adapter instances, installed through the setup
// library as its script installs them: one per adapter of the world, with
// the world's bus and resources as values (no probing, no dialog).
#pragma once

#include <string>
#include <vector>

#include "platform/ndishost/instances.h"
#include "platform/registry.h"

namespace corvex::host {

// The card option the setup would use for a site: PCMCIA6200 for a PC Card
// with an attribute memory window, PCMCIA7300 for one without, ISA7300,
// PCI7300.
std::string defaultCardOption(const ndishost::AdapterSite& site);

// Installs one instance per site and appends each to "Route". Writes
// nothing and fails when "Route" already names an instance. On success
// `instances` holds the names written; otherwise `error` says why.
bool installDefaultInstances(Registry& registry, const std::vector<ndishost::AdapterSite>& sites,
                             std::vector<std::string>& instances, std::string& error);

}  // namespace corvex::host
