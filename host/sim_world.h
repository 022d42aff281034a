// The simulated world as the host program runs it: a world file loaded into
// sim::World, its machine and adapters handed to the host.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/daemon.h"
#include "platform/clock.h"
#include "platform/ndishost/instances.h"
#include "sim/adapter/adapter.h"

namespace corvex::sim {
class World;
}  // namespace corvex::sim

namespace corvex::host {

// The shipped default world.
std::filesystem::path defaultWorldPath();
// A world file by path, or a shipped world by name ("pci" for pci.json).
std::optional<std::filesystem::path> findWorldFile(const std::string& nameOrPath);

// Where the host finds a simulated adapter: its bus and the resources the
// default instance's keywords name.
ndishost::AdapterSite siteOf(const sim::AdapterResources& resources);
// The sites of every adapter of a world, in world order.
std::vector<ndishost::AdapterSite> sitesOf(sim::World& world);

// Loads a world file. The adapters keep their non-volatile state in the
// machine data directory, so a card remembers what was saved into it across
// runs of the host. With `capture`, everything on the air is written there
// (pcap, 802.11 with radiotap), the world's start stamped with the
// wall-clock time it was loaded.
std::unique_ptr<WorldSession> loadSimWorld(
    const std::filesystem::path& file, Clock& clock, std::string& error,
    const std::optional<std::filesystem::path>& capture = std::nullopt);

}  // namespace corvex::host
