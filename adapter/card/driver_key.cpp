#include "adapter/card/driver_key.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace corvex {

namespace {

constexpr Hive kMachine = Hive::LocalMachine;

// "DriverDesc" prefixes of the two models.
constexpr std::string_view kMakersDescription = "Corvex Wireless Ethernet Adapter";
constexpr std::string_view kOtherDescription = "RM7300";

// Hardware keys of the PCI boards, in the order Windows 98 tries them.
constexpr std::array<std::string_view, 4> kPci7300Win98{
    "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_73001D7A&REV_02",
    "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_00000000&REV_02",
    "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_00000000&REV_01",
    "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_73001D7A&REV_01",
};
constexpr std::array<std::string_view, 1> kPci7300Win95{"Enum\\PCI\\VEN_1D7A&DEV_7300"};
constexpr std::array<std::string_view, 4> kPci0001Win98{
    "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00011D7A&REV_02",
    "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00000000&REV_02",
    "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00000000&REV_01",
    "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00011D7A&REV_01",
};
constexpr std::array<std::string_view, 1> kPci0001Win95{"Enum\\PCI\\VEN_1D7A&DEV_0001"};
constexpr std::string_view kPci0001LastTryWin98 =
    "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00000000&REV_02";
constexpr std::string_view kPci0001LastTryWin95 = "Enum\\PCI\\VEN_1D7A&DEV_0001";

constexpr std::array<std::string_view, 3> kIsaKeys{
    "Enum\\ISAPNP\\QWL7300",
    "Enum\\ISAPNP\\QWL0001",
    "Enum\\Root\\Net",
};

constexpr std::string_view kPcCardMakers = "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0";
constexpr std::string_view kPcCardOther = "Enum\\PCMCIA\\SKYLANE-RM7300-C47A\\0";

std::string join(std::string_view parent, std::string_view child) {
    return std::string(parent) + "\\" + std::string(child);
}

// The value as text when it is one: REG_SZ and REG_EXPAND_SZ as they are, a
// REG_MULTI_SZ as its first string.
std::optional<std::string> textOf(const RegValue& value) {
    if (const std::string* s = value.text()) {
        return *s;
    }
    if (const auto* list = value.texts(); list != nullptr && !list->empty()) {
        return list->front();
    }
    return std::nullopt;
}

std::optional<std::string> readText(Registry& registry, std::string_view key,
                                    std::string_view name) {
    RegValue value;
    if (!registry.queryValue(kMachine, key, name, value).ok()) {
        return std::nullopt;
    }
    return textOf(value);
}

// The path of the first subkey of `key`, when it has one.
std::optional<std::string> firstSubkey(Registry& registry, std::string_view key) {
    std::string name;
    if (!registry.enumSubkey(kMachine, key, 0, name).ok()) {
        return std::nullopt;
    }
    return join(key, name);
}

// The first subkey of the first key in `keys` that opens.
std::optional<std::string> firstSubkeyOfFirstOpening(Registry& registry,
                                                     std::span<const std::string_view> keys) {
    for (std::string_view key : keys) {
        if (registry.openKey(kMachine, key).ok()) {
            return firstSubkey(registry, key);
        }
    }
    return std::nullopt;
}

// A key name of its own: not empty, no path separator. The NT 4 "Route"
// names one instance below the services key; a separator or nothing at all
// would lead the driver's keywords into another service's key or the
// services key itself.
bool isKeyName(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos;
}

// A relative path of key names ("Net\0000"): the Windows 95/98 "Driver"
// value. No empty name, so no leading, trailing or doubled separator that
// would make the path name the class key or a key above it.
bool isRelativeKeyPath(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty()) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// "DriverDesc" begins with `prefix`; a shorter description does not match.
bool describes(const std::string& description, std::string_view prefix) {
    return description.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), description.begin());
}

void findOnNt5(Registry& registry, bool makersOwn, std::string& key) {
    const std::string_view prefix = makersOwn ? kMakersDescription : kOtherDescription;
    std::string name;
    for (std::uint32_t index = 0; registry.enumSubkey(kMachine, kNetClassKey, index, name).ok();
         ++index) {
        const std::string candidate = join(kNetClassKey, name);
        const auto description = readText(registry, candidate, "DriverDesc");
        if (description && describes(*description, prefix)) {
            key = candidate;
            return;
        }
    }
}

void findOnNt4(Registry& registry, std::string& key) {
    RegValue route;
    if (!registry.queryValue(kMachine, kNt4LinkageKey, "Route", route).ok()) {
        return;
    }
    auto instance = textOf(route);
    if (!instance) {
        return;
    }
    // The setup stores the route as a list of quoted names; a plain string
    // is taken as it stands.
    if (route.type != RegType::Sz) {
        std::erase(*instance, '"');
    }
    if (!isKeyName(*instance)) {
        return;
    }
    key = std::string(kNt4ServicesKey) + *instance + "\\Parameters";
}

std::optional<std::string> pciHardwareKey(Registry& registry, bool windows98) {
    const auto first = windows98 ? std::span<const std::string_view>(kPci7300Win98)
                                 : std::span<const std::string_view>(kPci7300Win95);
    if (auto found = firstSubkeyOfFirstOpening(registry, first)) {
        return found;
    }
    const auto second = windows98 ? std::span<const std::string_view>(kPci0001Win98)
                                  : std::span<const std::string_view>(kPci0001Win95);
    if (auto found = firstSubkeyOfFirstOpening(registry, second)) {
        return found;
    }
    return firstSubkey(registry, windows98 ? kPci0001LastTryWin98 : kPci0001LastTryWin95);
}

std::optional<std::string> isaHardwareKey(Registry& registry) {
    for (std::string_view key : kIsaKeys) {
        if (auto found = firstSubkey(registry, key)) {
            return found;
        }
    }
    return std::nullopt;
}

void findOnWindows9x(Registry& registry, bool windows98, bool makersOwn, std::string_view bus,
                     std::string& key) {
    std::optional<std::string> hardwareKey;
    if (bus == "PCI") {
        hardwareKey = pciHardwareKey(registry, windows98);
    } else if (bus == "ISA") {
        hardwareKey = isaHardwareKey(registry);
    } else {
        hardwareKey = std::string(makersOwn ? kPcCardMakers : kPcCardOther);
    }
    if (!hardwareKey) {
        return;
    }
    if (const auto driver = readText(registry, *hardwareKey, "Driver");
        driver && isRelativeKeyPath(*driver)) {
        key = std::string(kWin9xClassKey) + *driver;
    }
}

}  // namespace

void findDriverKey(Registry& registry, const desktop::OsVersion& os, bool makersOwn,
                   std::string_view bus, std::string& key) {
    if (os.isNT5OrLater()) {
        findOnNt5(registry, makersOwn, key);
    } else if (os.isNT()) {
        findOnNt4(registry, key);
    } else if (os.isWindows9x()) {
        findOnWindows9x(registry, os.isWindows98(), makersOwn, bus, key);
    }
}

}  // namespace corvex
