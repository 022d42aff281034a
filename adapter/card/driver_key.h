// Where the network setup keeps the adapter driver's parameters: the registry
// key (below HKEY_LOCAL_MACHINE) under which the client utility writes the
// driver's keywords, found by the operating system's own layout.
//
//   Windows NT 5   a subkey of the network adapter class whose "DriverDesc"
//                  names the adapter
//   Windows NT 4   the instance that the driver service's "Route" names,
//                  "SYSTEM\CurrentControlSet\Services\<instance>\Parameters"
//   Windows 95/98  the device's hardware key by bus, whose "Driver" value
//                  names its key below "System\CurrentControlSet\Services\Class"
#pragma once

#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/registry.h"

namespace corvex {

inline constexpr std::string_view kNetClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr std::string_view kNt4LinkageKey =
    "SYSTEM\\CurrentControlSet\\Services\\WL2250\\Linkage";
inline constexpr std::string_view kNt4ServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr std::string_view kWin9xClassKey = "System\\CurrentControlSet\\Services\\Class\\";

// Sets `key` to the driver parameter key of the open adapter. `makersOwn` is
// the model check's answer; `bus` is GetBusType's text ("PCI", "ISA", other =
// PC Card). When no step finds a key, `key` keeps what it held.
void findDriverKey(Registry& registry, const desktop::OsVersion& os, bool makersOwn,
                   std::string_view bus, std::string& key);

}  // namespace corvex
