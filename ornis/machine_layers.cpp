/*
 * Answers the detection driver's resource questions from static data and the registry. A span is
 * in use when it overlaps the system board's fixed ports or memory, or a span derived from a
 * configured adapter instance, which is re-read at every check. Interrupt traps are only
 * bookkeeping, a handle mapped to its line, and a query reports the line busy when the board or an
 * instance uses it. The service manager treats a key under Services as a service and remembers
 * started services in this object only. The system directory is derived from the machine data
 * directory.
 */
#include "ornis/machine_layers.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "ornis/tables.h"
#include "platform/ndishost/instances.h"
#include "platform/ndishost/keywords.h"
#include "platform/posix/paths.h"

namespace corvex::ornis {

namespace {

// A half-open range, first <= address < end, held in 64 bits so that base plus length never wraps.
struct Span {
    std::uint64_t first;
    std::uint64_t end;  // just past the last
};

// The system board: its ports below 0x100, the video and ROM memory.
constexpr std::array<Span, 1> kBoardPorts{{{0, 0x100}}};
constexpr std::array<Span, 2> kBoardMemory{{{0xA0000, 0xC8000}, {0xF0000, 0x100000}}};
constexpr std::array<std::uint32_t, 5> kBoardInterrupts{0, 1, 2, 8, 13};
constexpr std::uint32_t kInstancePorts = 64;
constexpr std::uint32_t kInstanceAttributeMemory = 2048;
constexpr std::uint32_t kInterruptLines = 16;

// What the installed instances hold.
struct InstanceResources {
    std::vector<Span> ports;
    std::vector<Span> memory;
    std::vector<std::uint32_t> interrupts;
};

std::optional<std::uint32_t> keyword(Registry& registry, const std::string& params,
                                     std::string_view name) {
    // A missing value gives nothing, a number is used as is, and a text value is parsed in base
    // 16. Any other value type gives nothing.
    RegValue v;
    if (!registry.queryValue(Hive::LocalMachine, params, name, v).ok()) {
        return std::nullopt;
    }
    if (const auto* n = v.number()) {
        return *n;
    }
    if (const auto* t = v.text()) {
        return ndishost::parseKeywordInteger(*t, 16);
    }
    return std::nullopt;
}

InstanceResources installed(Registry& registry) {
    InstanceResources r;
    for (const auto& instance : ndishost::configuredInstances(registry)) {
        const std::string params = ndishost::parametersKey(instance);
        if (auto bus = keyword(registry, params, "BusType"); bus && *bus == 5) {
            continue;  // a PCI card's resources come from its slot
        }
        // Example: IoBaseAddress 0x300 adds the ports [0x300, 0x340). An attribute memory address
        // of 0 is treated as unset and adds nothing.
        if (auto io = keyword(registry, params, kIoBaseKeyword)) {
            r.ports.push_back({*io, std::uint64_t{*io} + kInstancePorts});
        }
        if (auto irq = keyword(registry, params, kInterruptKeyword)) {
            r.interrupts.push_back(*irq);
        }
        if (auto mem = keyword(registry, params, kAttributeMemoryKeyword); mem && *mem != 0) {
            r.memory.push_back({*mem, std::uint64_t{*mem} + kInstanceAttributeMemory});
        }
    }
    return r;
}

template <typename List>
bool overlaps(const List& spans, std::uint64_t first, std::uint64_t end) {
    for (const auto& s : spans) {
        // Two half-open spans meet when each starts before the other ends. [0x300, 0x340) and a
        // query of 64 ports at 0x320 meet; a query at 0x340 does not.
        if (first < s.end && s.first < end) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<bool> MachineDetection::portsInUse(std::uint32_t base, std::uint32_t length) {
    const std::uint64_t end = std::uint64_t{base} + length;
    // The check itself cannot fail here, so the optional always holds a value.
    return overlaps(kBoardPorts, base, end) || overlaps(installed(registry_).ports, base, end);
}

std::optional<bool> MachineDetection::memoryInUse(std::uint32_t base, std::uint32_t length) {
    const std::uint64_t end = std::uint64_t{base} + length;
    return overlaps(kBoardMemory, base, end) || overlaps(installed(registry_).memory, base, end);
}

std::optional<Detection::TrapHandle> MachineDetection::setInterruptTrap(std::uint32_t line) {
    if (line >= kInterruptLines) {
        return std::nullopt;
    }
    const TrapHandle handle = next_++;
    traps_[handle] = line;
    return handle;
}

std::optional<bool> MachineDetection::queryInterruptTrap(TrapHandle handle) {
    const auto it = traps_.find(handle);
    if (it == traps_.end()) {
        return std::nullopt;
    }
    // No activity is actually observed: a trapped line counts as busy exactly when the board or an
    // installed instance uses it. An unknown handle gives nothing.
    const std::uint32_t line = it->second;
    for (std::uint32_t board : kBoardInterrupts) {
        if (board == line) {
            return true;
        }
    }
    for (std::uint32_t used : installed(registry_).interrupts) {
        if (used == line) {
            return true;
        }
    }
    return false;
}

void MachineDetection::removeInterruptTrap(TrapHandle handle) {
    traps_.erase(handle);
}

namespace {
std::string serviceKey(std::string_view name) {
    return fmt::format("{}\\{}", ndishost::kServicesKey, name);
}
}  // namespace

bool RegistryServiceManager::openManager() {
    const RegStatus s = registry_.openKey(Hive::LocalMachine, ndishost::kServicesKey);
    // A missing Services key still counts as opened.
    return s.ok() || s.code == RegError::NotFound;
}

ServiceManager::Result RegistryServiceManager::createKernelDriver(std::string_view name,
                                                                  std::string_view displayName,
                                                                  std::string_view imagePath) {
    const std::string key = serviceKey(name);
    // An existing service key is left untouched and reported as Exists.
    if (registry_.keyExists(Hive::LocalMachine, key)) {
        return Result::Exists;
    }
    // Type 1, Start 3 and ErrorControl 1 are the service control manager's values for a kernel
    // driver, demand start and normal error control.
    constexpr std::uint32_t kKernelDriver = 1;
    constexpr std::uint32_t kDemandStart = 3;
    constexpr std::uint32_t kErrorNormal = 1;
    // The values are written in order, and each set runs only while every earlier step succeeded.
    // The status returned is therefore the first failure, or success.
    const RegStatus s = registry_.transaction(Hive::LocalMachine, [&]() -> RegStatus {
        RegStatus r = registry_.createKey(Hive::LocalMachine, key);
        const auto set = [&](std::string_view value, const RegValue& v) {
            if (r.ok()) {
                r = registry_.setValue(Hive::LocalMachine, key, value, v);
            }
        };
        set("Type", RegValue::dword(kKernelDriver));
        set("Start", RegValue::dword(kDemandStart));
        set("ErrorControl", RegValue::dword(kErrorNormal));
        set("DisplayName", RegValue::sz(std::string(displayName)));
        set("ImagePath", RegValue::sz(std::string(imagePath)));
        return r;
    });
    return s.ok() ? Result::Done : Result::Failed;
}

bool RegistryServiceManager::openService(std::string_view name) {
    return registry_.keyExists(Hive::LocalMachine, serviceKey(name));
}

ServiceManager::Result RegistryServiceManager::startService(std::string_view name) {
    if (detection_ == nullptr || !openService(name)) {
        return Result::Failed;
    }
    // operator[] adds a false entry the first time a name is started. The flag lives only in this
    // object, so a new instance starts every service again.
    bool& running = running_[std::string(name)];
    if (running) {
        return Result::Running;
    }
    running = true;
    return Result::Done;
}

std::string MachineSystemDirectory::path() {
    return (paths::machineDataDir() / "system32").string();
}

}  // namespace corvex::ornis
