// A whole simulated world, built from a world file: the machine with its
// adapters (each with the station the radio world gives it), the access
// points, peers and interference of the radio world, and the timed events of
// the file. This is what tests, simscript and the driver host run on.
//
// The world offers the controls a person has over the real thing: pull or
// insert a card, carry a station somewhere else, switch an access point off
// or on, start or stop interference; and it reports card insertions and
// removals to whoever listens (the driver host).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/world/radio_world.h"
#include "sim/world/scenario.h"
#include "sim/world/station.h"

namespace corvex::sim {

struct WorldOptions {
    // Where the adapters keep their non-volatile state, one file per adapter
    // ("<adapter name>.nv"); none: the state lives only as long as the world.
    std::optional<std::filesystem::path> stateDirectory;
    std::optional<std::uint64_t> seed;             // replaces the file's seed
    std::optional<bool> airtime;                   // replaces the file's air-time setting
    std::optional<std::filesystem::path> capture;  // capture the air from the start
    // Unix time in microseconds written for the world's start in the
    // capture; none: a fixed date, so that runs on virtual time repeat.
    std::optional<std::uint64_t> captureEpochMicros;
};

class World {
  public:
    // Builds the world of a file. Throws WorldFileError (file, place and
    // problem) when the file cannot be used, std::runtime_error when the
    // state directory or capture cannot be written.
    static std::unique_ptr<World> load(const std::filesystem::path& file, Clock& clock,
                                       WorldOptions options = {});

    World(Scenario scenario, Clock& clock, WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const Scenario& scenario() const { return scenario_; }
    Machine& machine() { return machine_; }
    RadioWorld& radio() { return radio_; }
    Clock& clock() { return clock_; }

    std::size_t adapterCount() const { return adapters_.size(); }
    Adapter& adapter(std::size_t n) { return *adapters_.at(n).adapter; }
    // The resources that name adapter `n`: for a card in a card-services
    // socket the world's (it answers only through what the services grant),
    // for any other where it answers now, the world's place or where its
    // socket was configured since.
    const AdapterResources& resources(std::size_t n) const {
        return socketOf(n) ? scenario_.adapters.at(n).resources
                           : adapters_.at(n).adapter->resources();
    }
    // The machine's PC Card services; null when the world has none.
    SocketServices* cardServices() { return cardServices_.get(); }
    // The socket of adapter `n` when card services run it.
    std::optional<std::uint16_t> socketOf(std::size_t n) const {
        return cardServices_ ? scenario_.adapters.at(n).socket : std::nullopt;
    }
    // The machine's suspend and resume, as the card services report them.
    bool suspend();
    bool resume();
    Station& station(std::size_t n) { return *adapters_.at(n).station; }
    const std::string& adapterName(std::size_t n) const { return scenario_.adapters.at(n).name; }
    std::optional<std::size_t> adapterIndex(const std::string& name) const;

    // Controls. Each returns false, and changes nothing, for an adapter,
    // access point or interference source the world does not have.
    bool eject(std::size_t n);
    bool insert(std::size_t n);
    bool moveStation(std::size_t n, double x, double y);
    bool setAccessPoint(const std::string& nameOrBssid, bool up);
    bool setInterference(const std::string& name, bool on);  // empty name: every source

    // Called with the adapter index and true (inserted) or false (removed)
    // whenever a card changes, by a control or a timed event.
    void onCardEvent(std::function<void(std::size_t, bool)> handler) {
        cardEvent_ = std::move(handler);
    }

    void startCapture(const std::filesystem::path& path,
                      std::optional<std::uint64_t> epochMicros = std::nullopt) {
        radio_.air().startCapture(path, epochMicros);
    }
    void stopCapture() { radio_.air().stopCapture(); }
    void setTrace(TraceSink sink) { radio_.setTrace(std::move(sink)); }

  private:
    struct Slot {
        Station* station = nullptr;
        std::unique_ptr<Adapter> adapter;
    };

    static AirConfig radioConfig(const Scenario& s, const WorldOptions& o);
    void schedule(const WorldEvent& e);
    void run(const WorldEvent& e);

    Scenario scenario_;
    Clock& clock_;
    Machine machine_;
    RadioWorld radio_;
    std::unique_ptr<SocketServices> cardServices_;
    std::vector<Slot> adapters_;
    std::function<void(std::size_t, bool)> cardEvent_;
    std::shared_ptr<bool> alive_;
};

}  // namespace corvex::sim
