/*
 * Chooses the command lines for the linktest's ping. interfaceCarrying scans the system's
 * interface list for an interface that both has the adapter's hardware address and is up with an
 * IPv4 address. forProgram fills the radioctl path and the forced choice once from the program's
 * location and the environment. commands then builds the system ping, when that interface exists
 * or is forced, ahead of the driver host's ping, which is always last.
 */
#include "kestra/link/ping_route.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace corvex::kestra::link {

std::optional<std::string> interfaceCarrying(const MacAddress& mac) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    // A hardware address and an IPv4 address arrive as separate entries that share the interface
    // name, so one pass gathers both sets and the match is made afterwards.
    std::set<std::string> withMac;
    std::set<std::string> upWithIpv4;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_name == nullptr) {
            continue;
        }
        if (a->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll ll{};
            std::memcpy(&ll, a->ifa_addr, sizeof ll);
            if (ll.sll_halen == mac.size() &&
                std::memcmp(ll.sll_addr, mac.data(), mac.size()) == 0) {
                withMac.insert(a->ifa_name);
            }
        } else if (a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP) != 0) {
            upWithIpv4.insert(a->ifa_name);
        }
    }
    ::freeifaddrs(list);
    // Sets iterate in sorted order, so when "eth0" and "tap0" both qualify, "eth0" is returned.
    for (const std::string& name : withMac) {
        if (upWithIpv4.count(name) != 0) {
            return name;
        }
    }
    return std::nullopt;
}

PingRoutes PingRoutes::forProgram(const std::string& programPath) {
    PingRoutes routes;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path beside = fs::path(programPath).parent_path() / "radioctl";
    // An empty path is refused here because parent_path would yield "" and the check would fall on
    // a relative "radioctl".
    if (!programPath.empty() && fs::is_regular_file(beside, ec) &&
        ::access(beside.c_str(), X_OK) == 0) {
        routes.radioctl = beside.string();
    } else {
        routes.radioctl = CORVEX_RADIOCTL_BUILD_PATH;
    }
    if (const char* forced = std::getenv("CORVEX_LINKTEST_PING")) {
        routes.forced = forced;
    }
    return routes;
}

std::vector<std::vector<std::string>> PingRoutes::commands(const PingRequest& request,
                                                           const MacAddress& adapterMac,
                                                           std::uint32_t adapterIndex) const {
    std::vector<std::vector<std::string>> out;
    // Built first because every outcome ends with it; with nothing forced and no interface, it is
    // the only line returned.
    const auto host = hostPingArgs(request, radioctl, adapterIndex);
    if (forced == "host") {
        out.push_back(host);
        return out;
    }
    std::optional<std::string> iface = interfaceFor ? interfaceFor(adapterMac) : std::nullopt;
    if (iface) {
        out.push_back(systemPingArgs(request, *iface));
    } else if (forced == "system") {
        // No interface carries the adapter's address: the system's ping
        // chooses its own way out.
        std::vector<std::string> argv = systemPingArgs(request, "");
        // No interface is known here, so the "-I" flag and the argument after it are dropped
        // together.
        const auto at = std::find(argv.begin(), argv.end(), "-I");
        argv.erase(at, at + 2);
        out.push_back(std::move(argv));
    }
    out.push_back(host);
    return out;
}

}  // namespace corvex::kestra::link
