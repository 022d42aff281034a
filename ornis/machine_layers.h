// This platform's detection, service manager and system directory: the
// machine's resources are those of the system board and of the adapter
// instances installed in the machine registry; the detection driver's
// service is an entry under `Services`; the system directory is `system32`
// in the machine data directory.
#pragma once

#include <map>
#include <string>

#include "ornis/platform_layers.h"
#include "platform/registry.h"

namespace corvex::ornis {

// The system board's fixed resources and, for each instance that "Route"
// names, its `IoBaseAddress` (64 ports), `InterruptNumber` and
// `PCCARDAttributeMemoryAddress` (2048 bytes), read at every check.
class MachineDetection final : public Detection {
  public:
    explicit MachineDetection(Registry& registry) : registry_(registry) {}

    std::optional<bool> portsInUse(std::uint32_t base, std::uint32_t length) override;
    std::optional<bool> memoryInUse(std::uint32_t base, std::uint32_t length) override;
    std::optional<TrapHandle> setInterruptTrap(std::uint32_t line) override;
    std::optional<bool> queryInterruptTrap(TrapHandle handle) override;
    void removeInterruptTrap(TrapHandle handle) override;

  private:
    Registry& registry_;
    std::map<TrapHandle, std::uint32_t> traps_;
    TrapHandle next_ = 1;
};

// Services are keys under SYSTEM\CurrentControlSet\Services; a service
// starts when the detection layer it stands for is there.
class RegistryServiceManager final : public ServiceManager {
  public:
    RegistryServiceManager(Registry& registry, Detection* detection)
        : registry_(registry), detection_(detection) {}

    bool openManager() override;
    Result createKernelDriver(std::string_view name, std::string_view displayName,
                              std::string_view imagePath) override;
    bool openService(std::string_view name) override;
    Result startService(std::string_view name) override;

  private:
    Registry& registry_;
    Detection* detection_;
    std::map<std::string, bool> running_;
};

class MachineSystemDirectory final : public SystemDirectory {
  public:
    std::string path() override;
};

}  // namespace corvex::ornis
