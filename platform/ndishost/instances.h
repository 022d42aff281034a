// Where the miniport's adapter instances live in the machine registry, laid
// out as Windows NT 4 keeps network adapters:
//
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion\NetworkCards\<n>
//       "Manufacturer" "Corvex", "ProductName" "WL2250", "ServiceName" "WL2250<n>"
//   SYSTEM\CurrentControlSet\Services\WL2250                  the driver's service
//   SYSTEM\CurrentControlSet\Services\WL2250\Linkage
//       "Route" (REG_MULTI_SZ) one quoted instance name per adapter: "\"WL22501\""
//   SYSTEM\CurrentControlSet\Services\WL2250<n>               the adapter instance
//   SYSTEM\CurrentControlSet\Services\WL2250<n>\Parameters    its driver keywords
//
// The host starts one adapter per instance that "Route" names. The setup
// library (ornis/) writes instances, the driver host's defaults included;
// installDefaultInstances() below serves only the NDIS host's own test rigs,
// which sit below the setup library and write the same layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ndis.h"
#include "platform/registry.h"

namespace corvex::ndishost {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::string_view kDriverServiceName = "WL2250";
inline constexpr std::string_view kNetworkCardsKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
inline constexpr std::string_view kManufacturer = "Corvex";

// "SYSTEM\CurrentControlSet\Services\WL2250\Linkage".
std::string linkageKey();
// "SYSTEM\CurrentControlSet\Services\<instance>\Parameters".
std::string parametersKey(std::string_view instance);

// The instances "Route" names, in order, quotes removed (a REG_SZ "Route" is
// one instance). Empty when the value is missing.
std::vector<std::string> configuredInstances(Registry& registry);

// One adapter of the machine as the default instance describes it.
struct AdapterSite {
    ndis::NDIS_INTERFACE_TYPE bus = ndis::NdisInterfacePcMcia;
    std::uint32_t ioBase = 0;           // not PCI
    std::uint32_t interrupt = 0;        // not PCI
    std::uint32_t attributeMemory = 0;  // PC Card attribute memory, 0 = none
    std::uint32_t pciSlot = 0;          // PCI only
};

// Installs one instance per site ("WL22501", "WL22502", ...) with its
// network card entry, instance service and keywords, and points "Route" at
// them. Writes nothing and fails when "Route" already names an instance.
// On success `instances` holds the names written.
RegStatus installDefaultInstances(Registry& registry, const std::vector<AdapterSite>& sites,
                                  std::vector<std::string>& instances);

}  // namespace corvex::ndishost
