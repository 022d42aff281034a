// ornisn4d: runs the miniport OrnisN4 in the user-space NDIS host on a
// simulated world, or prints the event log.
//
//   ornisn4d [--world FILE]   run until SIGINT or SIGTERM, log to standard error
//   ornisn4d --tap NAME       the same, with a TAP interface NAME for the first adapter
//   ornisn4d --capture FILE   the same, writing everything on the air to FILE (pcap)
//   ornisn4d --event-log      print the event log, one JSON object per line
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "host/daemon.h"
#include "host/sim_world.h"
#include "platform/clock/real_clock.h"
#include "platform/eventlog/event_log.h"
#include "platform/ndis.h"
#include "platform/posix/users.h"
#include "platform/sqlite/sqlite_registry.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int) {
    g_stop.store(true);
}

int run(int argc, char** argv) {
    using namespace corvex;

    CLI::App app{"ornisn4d - the OrnisN4 driver host"};
    std::string world;
    bool eventLog = false;
    std::string tap;
    app.add_option("--world", world,
                   "World file to run, or the name of a shipped world (default: the shipped "
                   "default world)");
    app.add_option("--tap", tap,
                   "Make a TAP network interface of this name for the first adapter (needs "
                   "CAP_NET_ADMIN)");
    std::string capture;
    app.add_option("--capture", capture,
                   "Write everything on the air to this pcap file (802.11 with radiotap: "
                   "channel, rate, signal, flags), stamped with the wall-clock time");
    std::string socket;
    // The machine hive's administrators' group is the privileged group too by
    // default, so that one group administers both the registry and the adapter.
    std::string group = posix::adminGroupName();
    app.add_option("--socket", socket,
                   "Client socket path (default: $CORVEX_DRIVER_SOCKET, else the socket in the "
                   "runtime directory)");
    app.add_option("--group", group,
                   "Group whose members may make the privileged requests besides root and this "
                   "user; empty for none (default: $CORVEX_ADMIN_GROUP, else corvexadm)");
    app.add_flag("--event-log", eventLog, "Print the event log, one JSON object per line");
    CLI11_PARSE(app, argc, argv);

    const auto logPath = eventlog::EventLog::defaultPath();
    if (eventLog) {
        return host::printEventLog(logPath, std::cout, std::cerr);
    }

    static_assert(std::atomic<bool>::is_always_lock_free);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::filesystem::path worldFile = host::defaultWorldPath();
    if (!world.empty()) {
        const auto found = host::findWorldFile(world);
        if (!found) {
            std::cerr << "ornisn4d: no world file " << world << " and no shipped world of that name"
                      << std::endl;
            return 2;
        }
        worldFile = *found;
    }

    RealClock clock;
    auto registry = openSystemRegistry();
    host::HostOptions options;
    options.world = worldFile;
    options.socket = socket;
    options.group = group;
    options.eventLog = logPath;
    options.driverEntry = &ndis::DriverEntry;
    options.tap = tap;
    std::optional<std::filesystem::path> capturePath;
    if (!capture.empty()) {
        capturePath = capture;
    }
    const host::WorldLoader loader = [capturePath](const std::filesystem::path& file,
                                                   Clock& worldClock, std::string& error) {
        return host::loadSimWorld(file, worldClock, error, capturePath);
    };
    return host::runHost(options, clock, *registry, loader, g_stop, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // What the host cannot carry on from (no memory, a file system error it
    // did not expect) ends it with a one-line reason rather than an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ornisn4d: " << e.what() << std::endl;
        return 1;
    }
}
