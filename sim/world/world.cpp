/*
 * Builds and runs one simulated world from a scenario. The constructor checks the optional state
 * directory, starts any capture and creates card services when the scenario asks for them. It then
 * adds access points, peers and interferers to the radio world, builds one adapter per scenario
 * adapter on its own station, and last schedules the scenario's timed events on the clock. Index n
 * names the same adapter in scenario_.adapters and adapters_, because the constructor pushes one
 * slot per setup, in order. Controls and timed events share the same methods, which trace each
 * change and notify the card listener and card services, while a shared flag cleared first in the
 * destructor keeps clock callbacks from reaching a destroyed world.
 */
#include "sim/world/world.h"

#include <stdexcept>

#include "platform/posix/safe_file.h"
#include "sim/adapter/nv_state.h"

#include "sim/world/access_point.h"
#include "sim/world/peer.h"

namespace corvex::sim {

std::unique_ptr<World> World::load(const std::filesystem::path& file, Clock& clock,
                                   WorldOptions options) {
    return std::make_unique<World>(loadScenario(file), clock, std::move(options));
}

// Options override the file: with the file's airtime false and options.airtime true, the radio
// gets true, while an unset option keeps the file's value.
AirConfig World::radioConfig(const Scenario& s, const WorldOptions& o) {
    AirConfig c = s.radio;
    if (o.airtime)
        c.airtime = *o.airtime;
    return c;
}

// Members start in declaration order, so radio_ reads the scenario_ member after the scenario is
// moved into it; reading the parameter there would see a moved-from scenario. A seed given in
// options wins over the file's seed.
World::World(Scenario scenario, Clock& clock, WorldOptions options)
    : scenario_(std::move(scenario)),
      clock_(clock),
      machine_(clock),
      radio_(clock, options.seed.value_or(scenario_.seed), radioConfig(scenario_, options)),
      alive_(std::make_shared<bool>(true)) {
    // The directory is checked before any capture starts or any station or adapter is added, so a
    // refused directory throws std::runtime_error with none of them in place.
    if (options.stateDirectory) {
        // The state files hold keys: a private directory of this user's own.
        if (auto problem = posix::ensureTrustedDirectory(
                *options.stateDirectory, kNvStateDirectoryMode,
                posix::DirectoryTrust::forThisProcess(), posix::ExistingMode::Restrict)) {
            throw std::runtime_error("cannot use the adapter state directory: " + *problem);
        }
    }
    if (options.capture)
        radio_.air().startCapture(*options.capture, options.captureEpochMicros);
    // Without card services, adapters that name a socket are still built, but directly on the
    // machine through the else branch below.
    if (scenario_.cardServices != CardServicesKind::None)
        cardServices_ = std::make_unique<SocketServices>(clock_, machine_, scenario_.cardServices);
    for (const auto& ap : scenario_.accessPoints)
        radio_.addAccessPoint(ap);
    for (const auto& p : scenario_.peers)
        radio_.addPeer(p);
    for (const auto& i : scenario_.interference)
        radio_.addInterferer(i);
    for (const auto& setup : scenario_.adapters) {
        Slot slot;
        // The station comes first because the adapter is built with a reference to it.
        slot.station = &radio_.addStation(setup.station);
        std::optional<std::filesystem::path> state;
        if (options.stateDirectory) {
            // The name comes from the world file: it becomes a file name
            // only when it is one harmless path component.
            const auto file = nvStateFileName(setup.name);
            if (!file) {
                throw WorldFileError(scenario_.source + ": adapter \"" + setup.name +
                                     "\": the name cannot name a state file (letters, digits, "
                                     "'-', '_' and '.' only, 64 at most)");
            }
            state = *options.stateDirectory / *file;
        }
        // Only std::invalid_argument from the adapter becomes a WorldFileError naming the file and
        // the adapter; any other exception passes through unchanged.
        try {
            if (cardServices_ && setup.socket) {
                // The card sits in its socket; the services place it.
                slot.adapter = std::make_unique<Adapter>(
                    clock_, cardServices_->socketBus(*setup.socket), setup.profile,
                    SocketServices::cardSide(), *slot.station, state);
                // plug runs only after the adapter exists, since the services are handed a
                // reference to it.
                cardServices_->plug(*setup.socket, *slot.adapter, setup.name);
            } else {
                slot.adapter = std::make_unique<Adapter>(clock_, machine_, setup.profile,
                                                         setup.resources, *slot.station, state);
            }
        } catch (const std::invalid_argument& e) {
            throw WorldFileError(scenario_.source + ": adapter \"" + setup.name +
                                 "\": " + e.what());
        }
        // Calls the adapter's own eject, not World::eject, so a card absent at start produces no
        // trace, no card event and no cardChanged.
        if (!setup.inserted)
            slot.adapter->eject();
        adapters_.push_back(std::move(slot));
    }
    // The sniffer of the capture sits by the first adapter.
    if (!scenario_.adapters.empty())
        radio_.air().setCapturePoint(scenario_.adapters[0].station.position);
    // Events are scheduled last, once every access point, interferer and adapter they may name
    // exists.
    for (const auto& e : scenario_.events)
        schedule(e);
    radio_.trace("world \"" + scenario_.name + "\" started with seed " +
                 std::to_string(radio_.seed()));
}

World::~World() {
    // Cleared first, so any event callback the clock still holds sees an expired flag and skips
    // run.
    alive_.reset();
    // Adapters leave the machine (and their sockets) before the card
    // services, the radio world and the machine go.
    adapters_.clear();
    // After this body the remaining members are destroyed in reverse declaration order: radio_,
    // then machine_, then scenario_.
    cardServices_.reset();
}

std::optional<std::size_t> World::adapterIndex(const std::string& name) const {
    // A linear search over the scenario's names; with duplicate names the first adapter wins, and
    // its index is valid for adapters_ as well.
    for (std::size_t i = 0; i < scenario_.adapters.size(); ++i) {
        if (scenario_.adapters[i].name == name)
            return i;
    }
    return std::nullopt;
}

bool World::eject(std::size_t n) {
    if (n >= adapters_.size())
        return false;
    Adapter& a = *adapters_[n].adapter;
    // Ejecting a card that is already absent succeeds without a trace or a notification, so
    // repeated ejects report only once.
    if (!a.present())
        return true;
    a.eject();
    radio_.trace(adapterName(n) + " ejected");
    // The listener hears of the change before card services do. socketOf is empty when there are
    // no services, so cardServices_ is only dereferenced when it exists.
    if (cardEvent_)
        cardEvent_(n, false);
    if (auto socket = socketOf(n))
        cardServices_->cardChanged(*socket, false);
    return true;
}

bool World::insert(std::size_t n) {
    if (n >= adapters_.size())
        return false;
    Adapter& a = *adapters_[n].adapter;
    // As with eject, a card that is already present returns true and reports nothing.
    if (a.present())
        return true;
    a.insert();
    radio_.trace(adapterName(n) + " inserted");
    if (cardEvent_)
        cardEvent_(n, true);
    if (auto socket = socketOf(n))
        cardServices_->cardChanged(*socket, true);
    return true;
}

bool World::suspend() {
    // A world without card services has nothing to suspend, hence false.
    if (!cardServices_)
        return false;
    radio_.trace("card services: suspend");
    cardServices_->suspend();
    return true;
}

bool World::resume() {
    if (!cardServices_)
        return false;
    radio_.trace("card services: resume");
    cardServices_->resume();
    return true;
}

bool World::moveStation(std::size_t n, double x, double y) {
    // n is passed to the radio world as is, so it is first bounded by the adapter count.
    if (n >= adapters_.size())
        return false;
    radio_.moveStation(n, {x, y});
    return true;
}

bool World::setAccessPoint(const std::string& nameOrBssid, bool up) {
    return radio_.setAccessPointUp(nameOrBssid, up);
}

bool World::setInterference(const std::string& name, bool on) {
    return radio_.setInterference(name, on);
}

void World::schedule(const WorldEvent& e) {
    // The closure holds its own copy of the event and only a weak reference to alive_, so a world
    // destroyed before the event's time is never touched.
    clock_.schedule(e.at, [this, e, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired())
            run(e);
    });
}

void World::run(const WorldEvent& e) {
    // Looked up for every kind of event. A move, eject or insert whose target names no adapter
    // does nothing, while access point and interference events use the target text directly.
    auto adapter = adapterIndex(e.target);
    switch (e.kind) {
        case WorldEventKind::accessPointDown:
            // A target the radio world does not have is dropped here; the control's false result
            // goes nowhere.
            setAccessPoint(e.target, false);
            break;
        case WorldEventKind::accessPointUp:
            setAccessPoint(e.target, true);
            break;
        case WorldEventKind::move:
            if (adapter)
                moveStation(*adapter, e.to.x, e.to.y);
            break;
        case WorldEventKind::eject:
            if (adapter)
                eject(*adapter);
            break;
        case WorldEventKind::insert:
            if (adapter)
                insert(*adapter);
            break;
        case WorldEventKind::interferenceOn:
            setInterference(e.target, true);
            break;
        case WorldEventKind::interferenceOff:
            setInterference(e.target, false);
            break;
        case WorldEventKind::suspend:
            suspend();
            break;
        case WorldEventKind::resume:
            resume();
            break;
    }
}

}  // namespace corvex::sim
