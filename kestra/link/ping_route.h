// Which ping the linktest runs. The adapter's counters move only for frames
// that pass through the adapter: the system's ping does that only when an
// interface carries the adapter's address (the driver host's TAP once it was
// given an IPv4 address); otherwise the driver host builds the echo frames
// itself, through `radioctl ping`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/records.h"
#include "kestra/link/link_rules.h"

namespace corvex::kestra::link {

// The name of an interface that carries `mac`, is up and has an IPv4
// address; nothing when there is none.
std::optional<std::string> interfaceCarrying(const MacAddress& mac);

struct PingRoutes {
    // radioctl, beside Kestra when installed, else the build tree's.
    std::string radioctl;
    // CORVEX_LINKTEST_PING: "system" or "host" forces that ping.
    std::string forced;
    std::function<std::optional<std::string>(const MacAddress&)> interfaceFor = interfaceCarrying;

    // From the environment, with radioctl beside `programPath` when it is
    // there.
    static PingRoutes forProgram(const std::string& programPath);

    // The command lines to try in order: the system's ping (when an interface
    // carries the adapter's address, or forced) and then the host's, which
    // is the fallback for a system ping that cannot start.
    std::vector<std::vector<std::string>> commands(const PingRequest& request,
                                                   const MacAddress& adapterMac,
                                                   std::uint32_t adapterIndex) const;
};

}  // namespace corvex::kestra::link
