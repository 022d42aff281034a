// What the setup library asks of the system: the resource detection of the
// network detection driver, the service manager that starts that driver, and
// the system directory. Each is an interface; machine_layers.h has this
// platform's implementations, ornis/testing the fakes of the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvex::ornis {

// The network detection driver's resource checks, always on the ISA
// interface of bus 0.
class Detection {
  public:
    virtual ~Detection() = default;

    // True when any of `length` ports from `base` is in use; nothing when
    // the check itself failed.
    virtual std::optional<bool> portsInUse(std::uint32_t base, std::uint32_t length) = 0;
    virtual std::optional<bool> memoryInUse(std::uint32_t base, std::uint32_t length) = 0;

    using TrapHandle = std::uint32_t;
    // Sets a trap on interrupt `line`; nothing when it cannot be set.
    virtual std::optional<TrapHandle> setInterruptTrap(std::uint32_t line) = 0;
    // Whether the trapped line showed activity; nothing when the query failed.
    virtual std::optional<bool> queryInterruptTrap(TrapHandle handle) = 0;
    virtual void removeInterruptTrap(TrapHandle handle) = 0;
};

// The service control manager, as far as the setup uses it.
class ServiceManager {
  public:
    enum class Result { Done, Exists, Running, Failed };

    virtual ~ServiceManager() = default;
    virtual bool openManager() = 0;
    // A demand-start kernel driver with normal error control.
    virtual Result createKernelDriver(std::string_view name, std::string_view displayName,
                                      std::string_view imagePath) = 0;
    virtual bool openService(std::string_view name) = 0;
    // Done, Running (it ran already) or Failed.
    virtual Result startService(std::string_view name) = 0;
};

class SystemDirectory {
  public:
    virtual ~SystemDirectory() = default;
    // The system directory's name ("system32" in the machine data directory).
    virtual std::string path() = 0;
};

}  // namespace corvex::ornis
