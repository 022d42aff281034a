// ornisn4d: the driver host as a program. It builds the simulated machine of
// a world, makes sure the machine registry configures its adapters, loads
// the miniport and runs it on real time until asked to stop, then halts
// every adapter. It also prints the event log.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ndishost/host.h"
#include "platform/ndishost/instances.h"
#include "platform/registry.h"

namespace corvex::host {

// A running world: the machine the host drives and its adapters.
class WorldSession {
  public:
    virtual ~WorldSession() = default;
    virtual ndishost::HostMachine machine() = 0;
    // The adapters as the default instances describe them, in world order.
    virtual std::vector<ndishost::AdapterSite> sites() = 0;
    // Tells `handler` when a card of the world leaves (false) or enters
    // (true) its slot; `index` is the adapter's place in sites().
    virtual void onCardEvent(std::function<void(std::size_t index, bool inserted)> handler) = 0;

    // Whether the card of adapter `index` is in its slot.
    virtual bool present(std::size_t index) = 0;
    // World controls. Each answers false, and changes nothing, for an adapter
    // or access point the world does not have. Taking out a card that is out,
    // or putting back one that is in, does nothing and succeeds.
    virtual bool eject(std::size_t index) = 0;
    virtual bool insert(std::size_t index) = 0;
    virtual bool moveStation(std::size_t index, double x, double y) = 0;
    virtual bool setAccessPoint(const std::string& nameOrBssid, bool on) = 0;

    // Configures the socket of PC Card adapter `index` for the resources
    // given (each one not given stays); nothing when it was done, else what
    // is in the way (the card then stays where it was).
    virtual std::optional<std::string> placeCard(std::size_t /*index*/,
                                                 std::optional<std::uint32_t> /*ioBase*/,
                                                 std::optional<std::uint32_t> /*interrupt*/,
                                                 std::optional<std::uint32_t> /*attributeMemory*/) {
        return std::string("this world cannot move its cards");
    }

    // Why the saved state of adapter `index` was damaged and set aside when
    // the world started (the card then starts from its factory state);
    // nothing when it was read or there was none.
    virtual std::optional<std::string> stateProblem(std::size_t /*index*/) { return std::nullopt; }

    // ---- PC Card services (none by default) ----------------------------------------------------
    virtual bool hasCardServices() { return false; }
    // The socket of adapter `index` when card services run it: its card
    // events reach the driver through the services, not as resets.
    virtual std::optional<std::uint16_t> socketOf(std::size_t /*index*/) { return std::nullopt; }
    // What each socket holds and the clients' information (asked with
    // records of `clientInfoLength` bytes), as JSON text.
    virtual std::string socketReport(std::uint16_t /*clientInfoLength*/) { return {}; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual bool resetRequest(std::uint16_t /*socket*/) { return false; }
};

// Builds the world of a world file on `clock`; nothing (and a message for a
// person in `error`) when the file cannot be used.
using WorldLoader = std::function<std::unique_ptr<WorldSession>(const std::filesystem::path& file,
                                                                Clock& clock, std::string& error)>;

struct HostOptions {
    std::filesystem::path world;
    std::filesystem::path eventLog;  // the machine's event log
    ndishost::DriverEntryFn driverEntry = nullptr;
    // When set: a TAP interface of this name for the first running adapter.
    std::string tap;
    // The client socket (empty: the documented default, see
    // driverlink::driverSocketPath) and the group whose members may make the
    // privileged requests (empty: none besides root and the daemon's user).
    std::filesystem::path socket;
    std::string group;
};

// Runs the host until `stop` is set. Messages go to `log`, one line each.
// Returns the program's exit status: 0 after a clean stop, 1 when the world,
// the registry or the driver cannot be started.
int runHost(const HostOptions& options, Clock& clock, Registry& registry,
            const WorldLoader& loadWorld, const std::atomic<bool>& stop, std::ostream& log);

// Prints the event log at `file`, one JSON object per line (time, adapter,
// code, value). Returns 0, or 1 when the log cannot be read.
int printEventLog(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

}  // namespace corvex::host
