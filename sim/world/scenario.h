// A world file (JSON) read into plain records: the radio settings, the access
// points, ad hoc peers and interference sources, the adapters of the machine
// (bus, profile, resources, address, position or signal scripts) and the
// timed events. docs/WORLD.md describes the format.
//
// Reading is strict: an unknown key, a value of the wrong type or out of
// range, a duplicate name or a clash of resources is an error that names the
// file, the place in it and what is wrong; nothing is built from a file with
// an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter/adapter.h"
#include "sim/cardservices/socket_services.h"
#include "sim/world/air.h"
#include "sim/world/world_setup.h"

namespace corvex::sim {

class WorldFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct AdapterSetup {
    std::string name;
    AdapterProfile profile = AdapterProfile::current();
    std::string profileName = "current";
    AdapterResources resources = AdapterResources::pcCard();
    bool inserted = true;
    // The PC Card socket the card sits in when the world has card services
    // (the world order when not given).
    std::optional<std::uint16_t> socket;
    StationSetup station;  // position, power, signal scripts (name = adapter name)
};

enum class WorldEventKind {
    accessPointDown,
    accessPointUp,
    move,
    eject,
    insert,
    interferenceOn,
    interferenceOff,
    suspend,  // the machine's card services suspend and resume
    resume,
};

struct WorldEvent {
    Micros at = 0;  // since the world started
    WorldEventKind kind = WorldEventKind::move;
    std::string target;  // access point, adapter or interference name
    Position to;         // move
};

struct Scenario {
    std::string source;  // file name, for messages
    std::string name;
    std::string description;
    std::uint64_t seed = 1;
    CardServicesKind cardServices = CardServicesKind::None;
    AirConfig radio;
    std::vector<AccessPointSetup> accessPoints;
    std::vector<PeerSetup> peers;
    std::vector<Interferer> interference;
    std::vector<AdapterSetup> adapters;
    std::vector<WorldEvent> events;  // in time order
};

// Reads a world from JSON text; `source` names it in messages.
Scenario parseScenario(std::string_view text, const std::string& source);
// Reads a world file; throws WorldFileError when it cannot be read or used.
Scenario loadScenario(const std::filesystem::path& file);

}  // namespace corvex::sim
