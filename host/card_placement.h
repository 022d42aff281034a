// Without PC Card services the host configures each PC Card socket from
// the adapter instance's keywords, as the system's PC Card driver does:
// before the miniport is initialized, each PC Card takes the instance's
// `IoBaseAddress`, `InterruptNumber` and `PCCARDAttributeMemoryAddress`,
// each that the instance has. Instances in "Route" order take the PC Card
// adapters in world order. ISA boards stay where their switches put them,
// PCI boards where the PCI BIOS did.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/daemon.h"
#include "platform/ndishost/instances.h"
#include "platform/registry.h"

namespace corvex::host {

// Places the PC Cards of `world` for `instances`. A place another device
// holds is refused with a line to `say`; the card then stays where it was,
// and the driver's probe at the keywords' place fails as on a real machine.
void placePcCards(Registry& registry, WorldSession& world,
                  const std::vector<ndishost::AdapterSite>& sites,
                  const std::vector<std::string>& instances,
                  const std::function<void(std::string_view)>& say);

}  // namespace corvex::host
