#include "host/daemon.h"

#include <fmt/format.h>

#include <poll.h>
#include <sys/prctl.h>

#include <array>
#include <cmath>
#include <map>

#include "host/card_placement.h"
#include "host/client_link.h"
#include "host/default_instances.h"
#include "host/echo_service.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/server.h"
#include "platform/eventlog/event_log.h"
#include "platform/ndishost/host_core.h"
#include "platform/ndishost/instances.h"
#include "platform/ndishost/tap.h"
#include "platform/posix/users.h"

namespace corvex::host {

namespace {

// A stop request from another thread is seen within this time (a signal
// ends the wait at once).
constexpr Micros kStopSlice = 250'000;

// Timer slack on real time. While frames or requests come in, the world's
// timers run on time: a frame's way through the air is a chain of short
// timers (DIFS, the air time, SIFS, the access point's processing), and the
// kernel's default slack of 50 us on each wait would add up along the chain.
// Once nothing has come in for kQuietAfter, the only timers are the world's
// own (beacons, the stations' watches), which the air counts from their
// intended times however late they run, in the order they were due: the
// kernel may then wake the host up to kIdleTimerSlackNs late and take several
// of them in one wake-up, so an idle host wakes about once a beacon period
// instead of at every event.
constexpr unsigned long kBusyTimerSlackNs = 1;
constexpr unsigned long kIdleTimerSlackNs = 50'000'000;
constexpr Micros kQuietAfter = 200'000;

class LineLog {
  public:
    LineLog(Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}
    void operator()(std::string_view line) const {
        out_ << eventlog::formatLocalTime(clock_.localTime()) << " ornisn4d: " << line << std::endl;
    }

  private:
    Clock& clock_;
    std::ostream& out_;
};

// The registry keyword that tells which adapter of the machine an instance
// drives: the slot for PCI, the I/O base otherwise.
bool siteMatches(Registry& registry, const std::string& instance,
                 const ndishost::AdapterSite& site) {
    const std::string key = ndishost::parametersKey(instance);
    RegValue v;
    if (site.bus == ndis::NdisInterfacePci) {
        return registry.queryValue(Hive::LocalMachine, key, "SlotNumber", v).ok() &&
               v.number() != nullptr && *v.number() == site.pciSlot;
    }
    return registry.queryValue(Hive::LocalMachine, key, "IoBaseAddress", v).ok() &&
           v.number() != nullptr && *v.number() == site.ioBase;
}

// Carries out one world control for a client. Adapters are named by the
// host's numbering, which is also the one requests use.
driverlink::WorldReply controlWorld(WorldSession& world,
                                    const std::map<ndishost::AdapterId, std::size_t>& siteOf,
                                    const driverlink::WorldRequest& request, const LineLog& say) {
    using driverlink::WorldOp;
    using driverlink::WorldReply;
    using driverlink::WorldStatus;
    if (request.op == WorldOp::AccessPoint) {
        if (!world.setAccessPoint(request.name, request.on)) {
            return {WorldStatus::UnknownTarget,
                    fmt::format("the world has no access point {}", request.name)};
        }
        say(fmt::format("world: access point {} {}", request.name, request.on ? "on" : "off"));
        return {WorldStatus::Done, {}};
    }
    switch (request.op) {
        case WorldOp::Sockets:
        case WorldOp::Suspend:
        case WorldOp::Resume:
        case WorldOp::ResetRequest:
            if (!world.hasCardServices()) {
                return {WorldStatus::Unavailable, "the world has no PC Card services"};
            }
            if (request.op == WorldOp::Sockets) {
                return {WorldStatus::Done, world.socketReport(static_cast<std::uint16_t>(
                                               std::min<std::uint32_t>(request.adapter, 0xFFFF)))};
            }
            if (request.op == WorldOp::ResetRequest) {
                if (request.adapter > 0xFFFF ||
                    !world.resetRequest(static_cast<std::uint16_t>(request.adapter))) {
                    return {WorldStatus::UnknownTarget,
                            fmt::format("the machine has no PC Card socket {}", request.adapter)};
                }
                say(fmt::format("world: reset request for socket {}", request.adapter));
                return {WorldStatus::Done, {}};
            }
            request.op == WorldOp::Suspend ? world.suspend() : world.resume();
            say(request.op == WorldOp::Suspend ? "world: PC Card sockets suspended"
                                               : "world: PC Card sockets resumed");
            return {WorldStatus::Done, {}};
        default:
            break;
    }
    auto it = siteOf.find(request.adapter);
    if (it == siteOf.end()) {
        return {WorldStatus::UnknownTarget,
                fmt::format("the world has no card for adapter {}", request.adapter)};
    }
    const std::size_t site = it->second;
    switch (request.op) {
        case WorldOp::Eject:
        case WorldOp::Insert: {
            const bool in = request.op == WorldOp::Insert;
            if (!(in ? world.insert(site) : world.eject(site))) {
                return {WorldStatus::Failed, "the card slot did not answer"};
            }
            say(fmt::format("world: card of adapter {} {}", request.adapter,
                            in ? "inserted" : "ejected"));
            return {WorldStatus::Done, {}};
        }
        case WorldOp::Move:
            if (!std::isfinite(request.x) || !std::isfinite(request.y)) {
                return {WorldStatus::Failed, "a station can only move to finite coordinates"};
            }
            if (!world.moveStation(site, request.x, request.y)) {
                return {WorldStatus::Failed, "the station did not move"};
            }
            say(fmt::format("world: station of adapter {} moved to ({}, {}) m", request.adapter,
                            request.x, request.y));
            return {WorldStatus::Done, {}};
        default:
            break;
    }
    return {WorldStatus::Failed, "unknown world control"};
}

struct Readable {
    bool socket = false;
    bool tap = false;
};

// Waits until the socket or the TAP descriptor (-1: not watched) is
// readable, a signal arrives, or `maxWait` has passed, and says which of
// them has something to read (or an error to tell).
Readable waitForDescriptors(int socket, int tap, Micros maxWait) {
    std::array<pollfd, 2> fds{pollfd{socket, POLLIN, 0}, pollfd{tap, POLLIN, 0}};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(maxWait / 1'000'000);
    ts.tv_nsec = static_cast<long>((maxWait % 1'000'000) * 1000);
    // A negative descriptor is left out by ppoll itself.
    // An error or hang-up counts as readable: the read tells what it is.
    if (::ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) {
        return {};
    }
    return {fds[0].revents != 0, fds[1].revents != 0};
}

}  // namespace

int runHost(const HostOptions& options, Clock& clock, Registry& registry,
            const WorldLoader& loadWorld, const std::atomic<bool>& stop, std::ostream& log) {
    const LineLog say(clock, log);
    // A group name that does not exist gives nobody its rights; say so once,
    // since the default name is used whether or not the group was made.
    if (!options.group.empty() && !posix::groupId(options.group)) {
        say(fmt::format(
            "the privileged group \"{}\" does not exist: only root and the host's user may "
            "change adapters or read keys",
            options.group));
    }
    std::string error;
    auto world = loadWorld(options.world, clock, error);
    if (!world) {
        say(fmt::format("cannot start the world {}: {}", options.world.string(), error));
        return 1;
    }
    const auto sites = world->sites();
    say(fmt::format("world {} with {} adapter(s)", options.world.string(), sites.size()));

    if (ndishost::configuredInstances(registry).empty()) {
        std::vector<std::string> names;
        std::string problem;
        if (!installDefaultInstances(registry, sites, names, problem)) {
            say(fmt::format("cannot install the default adapter instances: {}", problem));
            return 1;
        }
        for (const auto& name : names) {
            say(fmt::format("installed the default instance {}", name));
        }
    }

    ndishost::NdisHost host(clock, registry, world->machine(), eventlog::EventLog(options.eventLog),
                            say);
    if (!host.loadDriver(options.driverEntry)) {
        say("the miniport did not load");
        return 1;
    }
    // A stop asked for during the bring-up is honoured at once: the driver's
    // waits end (its bring-up then fails quickly) and no further adapter is
    // started.
    host.core().stopWaits = &stop;
    std::vector<ndishost::AdapterId> started;
    const auto instances = ndishost::configuredInstances(registry);
    // Without PC Card services each PC Card socket is configured from its
    // instance's keywords before the miniport looks for the card; with them
    // the miniport asks the services for its window, line and configuration.
    if (!world->hasCardServices()) {
        placePcCards(registry, *world, sites, instances, say);
    }
    const auto placed = world->sites();
    if (instances.empty()) {
        say(fmt::format("no adapter instance is configured under {}", ndishost::linkageKey()));
    }
    for (const auto& name : instances) {
        if (stop.load()) {
            say(fmt::format("stop asked for: {} adapter(s) not started",
                            instances.size() - host.adapterCount()));
            break;
        }
        const ndishost::AdapterId id = host.startAdapter(name);
        if (host.adapter(id).state == ndishost::AdapterState::Running) {
            started.push_back(id);
        }
    }
    say(fmt::format("{} of {} adapter(s) running", started.size(), host.adapterCount()));
    if (stop.load()) {
        say("stopping: halting every adapter");
        host.haltAll();
        world->onCardEvent({});
        say("stopped");
        return 0;
    }

    // Card events reach the adapter whose keywords name that card.
    std::map<std::size_t, ndishost::AdapterId> bySite;
    for (ndishost::AdapterId id = 0; id < host.adapterCount(); ++id) {
        for (std::size_t s = 0; s < sites.size(); ++s) {
            if (siteMatches(registry, host.adapter(id).instance, placed[s])) {
                bySite.emplace(s, id);
            }
        }
    }
    // A card whose saved state was damaged starts from the factory state; a
    // person must hear of it, in the log and in the event log that radioctl
    // shows, not only in the card's internal log.
    for (const auto& [site, id] : bySite) {
        if (auto problem = world->stateProblem(site)) {
            const std::string& instance = host.adapter(id).instance;
            say(fmt::format("{}: {}", instance, *problem));
            eventlog::EventLogEntry entry;
            entry.time = eventlog::formatLocalTime(clock.localTime());
            entry.adapter = instance;
            entry.code = eventlog::kAdapterStateDamaged;
            entry.message = *problem;
            if (auto error = eventlog::EventLog(options.eventLog).append(entry)) {
                say(*error);
            }
        }
    }

    // A card event may come from a clock callback in the middle of a driver's
    // stall; the reset it calls for runs from the host's loop.
    // Subscribed clients hear of it too, once the socket is open.
    std::unique_ptr<driverlink::DriverLinkServer> server;
    world->onCardEvent([&](std::size_t index, bool inserted) {
        auto it = bySite.find(index);
        if (it == bySite.end()) {
            return;
        }
        const ndishost::AdapterId id = it->second;
        // A card in a card-services socket reaches the driver through the
        // services' events; no reset is called for it.
        const bool socketCard = world->socketOf(index).has_value();
        host.postFromAnyThread([&host, &server, id, inserted, socketCard] {
            if (socketCard) {
                // Nothing for the driver here.
            } else if (inserted) {
                host.cardInserted(id);
            } else {
                host.cardRemoved(id);
            }
            if (server) {
                const auto index = static_cast<std::uint32_t>(id);
                inserted ? server->adapterInserted(index) : server->adapterRemoved(index);
            }
        });
    });

    // The system's network interface for the first adapter. Without the
    // right to make one the host still runs, without the interface.
    std::unique_ptr<ndishost::TapBridge> tap;
    if (!options.tap.empty()) {
        std::string error;
        auto device = started.empty() ? nullptr : ndishost::TapDevice::open(options.tap, error);
        if (started.empty()) {
            say(fmt::format("no adapter runs: no TAP interface {}", options.tap));
        } else if (!device) {
            say(fmt::format("running without the TAP interface: {}", error));
        } else {
            say(fmt::format("TAP interface {} for adapter {}", device->name(),
                            host.adapter(started.front()).instance));
            tap = std::make_unique<ndishost::TapBridge>(host, started.front(), std::move(device));
            tap->start(say);
        }
    }

    // The client socket: requests of other processes, card events, world
    // controls. Without it the programs cannot reach the adapters.
    std::map<ndishost::AdapterId, std::size_t> siteOf;
    for (const auto& [site, id] : bySite) {
        siteOf.emplace(id, site);
    }
    auto present = [&world, &siteOf](ndishost::AdapterId id) {
        auto it = siteOf.find(id);
        return it != siteOf.end() && world->present(it->second);
    };
    auto hooks = makeHostHooks(host, present);
    hooks.world = [&world, &siteOf, &say](const driverlink::WorldRequest& request) {
        return controlWorld(*world, siteOf, request, say);
    };
    // The host's ping, open to every user as the system's ping is.
    EchoService echoes(host, clock, say);
    hooks.echo = [&echoes](std::uint64_t, const driverlink::EchoRequest& request,
                           std::function<void(driverlink::EchoReply)> done) {
        echoes.echo(request, std::move(done));
    };
    driverlink::ServerOptions serverOptions;
    serverOptions.socketPath = options.socket;
    serverOptions.policy = driverlink::AccessPolicy::forThisProcess(options.group);
    auto link = std::make_unique<driverlink::DriverLinkServer>(
        clock, std::move(hooks), serverOptions, [&say](std::string_view line) { say(line); });
    if (auto error = link->start()) {
        say(fmt::format("cannot open the client socket: {}", *error));
        host.haltAll();
        world->onCardEvent({});
        return 1;
    }
    say(fmt::format("client socket {}", link->socketPath().string()));
    server = std::move(link);

    // One loop over the clock's timers, the client socket and the TAP
    // interface: on real time it waits in ppoll() on both descriptors until
    // the clock's next deadline, so a frame from the kernel or a client's
    // request is taken at once. A virtual clock moves only when asked to, so
    // there the descriptors are only looked at and the clock is moved to its
    // next event.
    const bool realTime = dynamic_cast<VirtualClock*>(&clock) == nullptr;
    unsigned long timerSlack = kBusyTimerSlackNs;
    Micros lastInput = clock.now();
    if (realTime) {
        ::prctl(PR_SET_TIMERSLACK, timerSlack, 0UL, 0UL, 0UL);
    }
    // The TAP device is read when the wait said it has frames, or when the
    // wait left it out because the ring was full (the ring may have room now).
    bool tapReady = true;
    while (!stop.load()) {
        clock.runDue();
        host.pump();
        server->service();
        if (tap && tapReady) {
            tap->service();
        }
        if (stop.load()) {
            break;
        }
        Micros wait = kStopSlice;
        if (auto next = clock.nextDeadline()) {
            const Micros now = clock.now();
            wait = *next > now ? std::min(wait, *next - now) : 0;
        }
        if (realTime) {
            const unsigned long slack =
                clock.now() - lastInput >= kQuietAfter ? kIdleTimerSlackNs : kBusyTimerSlackNs;
            if (slack != timerSlack) {
                timerSlack = slack;
                ::prctl(PR_SET_TIMERSLACK, timerSlack, 0UL, 0UL, 0UL);
            }
            const int tapFd = tap ? tap->pollFd() : -1;
            const Readable readable = waitForDescriptors(server->pollFd(), tapFd, wait);
            // A full ring (the TAP descriptor left out) is traffic too.
            tapReady = readable.tap || (tap && tapFd < 0);
            if (readable.socket || tapReady) {
                lastInput = clock.now();
                if (timerSlack != kBusyTimerSlackNs) {
                    // Whatever the input sets off runs on time.
                    timerSlack = kBusyTimerSlackNs;
                    ::prctl(PR_SET_TIMERSLACK, timerSlack, 0UL, 0UL, 0UL);
                }
            }
        } else if (!server->waitForActivity(0) && wait >= 1000) {
            clock.sleep(static_cast<std::uint32_t>(wait / 1000));
        } else if (wait > 0) {
            clock.stall(static_cast<std::uint32_t>(wait));
        }
    }
    server->stop();
    if (tap) {
        tap->stop();
        say(fmt::format("TAP interface: {} frame(s) sent, {} received", tap->framesIn(),
                        tap->framesOut()));
    }
    say("stopping: halting every adapter");
    host.haltAll();
    world->onCardEvent({});
    tap.reset();
    say("stopped");
    return 0;
}

int printEventLog(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
    eventlog::EventLog::Contents contents;
    if (auto error = eventlog::EventLog(file).read(contents)) {
        err << "ornisn4d: " << *error << std::endl;
        return 1;
    }
    for (const auto& entry : contents.entries) {
        out << eventlog::toJsonLine(entry) << '\n';
    }
    out.flush();
    if (contents.badLines > 0) {
        err << "ornisn4d: " << contents.badLines << " damaged line(s) of " << file.string()
            << " skipped" << std::endl;
    }
    return 0;
}

}  // namespace corvex::host
