// The daemon's client socket: the driver link server's hooks over the NDIS
// host. Requests run in their adapter's serialized context; the caller's data
// area is lent to the driver for the length of its request.
#pragma once

#include <functional>

#include "platform/driverlink/server.h"
#include "platform/ndishost/host.h"

namespace corvex::host {

// Hooks for a server whose requests `host` runs. `present` tells whether the
// card of an adapter is in its slot (may be empty: always). A client that
// leaves after beginning a firmware update and before starting it has that
// adapter reset, which ends the update.
driverlink::ServerHooks makeHostHooks(ndishost::NdisHost& host,
                                      std::function<bool(ndishost::AdapterId)> present = {});

}  // namespace corvex::host
