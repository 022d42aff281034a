/*
 * Reads and writes the local machine registry layout that describes the miniport's adapter
 * instances. configuredInstances turns the driver's Linkage "Route" value into bare instance
 * names. installDefaultInstances writes the driver's service and event log source, then for each
 * AdapterSite a network card entry, an instance service and its Parameters keywords, and writes
 * "Route" only at the end. A private Writer sends every registry call through one check that keeps
 * the first failure, so the whole installation reports a single status.
 */
#include "platform/ndishost/instances.h"

#include <fmt/format.h>

namespace corvex::ndishost {

namespace {

constexpr Hive kMachine = Hive::LocalMachine;

// Service entries as the network setup writes them for a kernel driver.
constexpr std::uint32_t kServiceKernelDriver = 1;
constexpr std::uint32_t kServiceAdapter = 4;
constexpr std::uint32_t kStartOnDemand = 3;
constexpr std::uint32_t kErrorNormal = 1;

// Keyword values the setup writes where the adapter gives nothing else.
constexpr std::uint32_t kEnvironmentNt = 1;
constexpr std::uint32_t kInfrastructure = 1;
constexpr std::uint32_t kRatesAuto = 0;
constexpr std::uint32_t kPowerSaveCam = 0;
constexpr std::uint32_t kMagicPacketOff = 0xFFFFFFFF;

// Removes every double quote, wherever it stands and not only at the ends: "\"WL22501\"" becomes
// WL22501, and a value made only of quotes becomes empty.
std::string stripQuotes(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

// Writes still go to the registry after a failure, but only the first error is kept, and from then
// on key() and value() return false.
class Writer {
  public:
    explicit Writer(Registry& r) : registry_(r) {}

    bool key(const std::string& path) { return check(registry_.createKey(kMachine, path)); }
    bool value(const std::string& path, std::string_view name, const RegValue& v) {
        return check(registry_.setValue(kMachine, path, name, v));
    }
    RegStatus status() const { return status_; }

  private:
    // Returns the overall state, not this call's own result. After one failure, every later call
    // returns false even if that call succeeded, and a later error never replaces the first one.
    bool check(RegStatus s) {
        if (!s.ok() && status_.ok()) {
            status_ = std::move(s);
        }
        return status_.ok();
    }
    Registry& registry_;
    RegStatus status_;
};

// The bus decides which resource keywords are written. A PCI site gets only SlotNumber. Any other
// bus gets IoBaseAddress and InterruptNumber, and a PC Card site also gets its attribute memory
// address. Results are not checked here; failures collect in the Writer.
void writeKeywords(Writer& w, const std::string& params, const AdapterSite& site) {
    const auto dword = [&](std::string_view name, std::uint32_t v) {
        w.value(params, name, RegValue::dword(v));
    };
    dword("Environment", kEnvironmentNt);
    dword("BusType", site.bus);
    if (site.bus == ndis::NdisInterfacePci) {
        dword("SlotNumber", site.pciSlot);
    } else {
        dword("IoBaseAddress", site.ioBase);
        dword("InterruptNumber", site.interrupt);
        if (site.bus == ndis::NdisInterfacePcMcia) {
            dword("PCCARDAttributeMemoryAddress", site.attributeMemory);
        }
    }
    dword("InfrastructureMode", kInfrastructure);
    dword("SupportedRates", kRatesAuto);
    dword("PowerSaveMode", kPowerSaveCam);
    // Written for every site that is not PCI, whether PC Card or another bus.
    if (site.bus != ndis::NdisInterfacePci) {
        dword("MagicPacketMode", kMagicPacketOff);
    }
    // Read as an integer, these empty texts fail, because parseKeywordInteger sees no digits; to
    // the driver they are then absent.
    w.value(params, "NodeName", RegValue::sz(""));
    w.value(params, "SSID1", RegValue::sz(""));
}

}  // namespace

std::string linkageKey() {
    return fmt::format("{}\\{}\\Linkage", kServicesKey, kDriverServiceName);
}

// The instance name is inserted exactly as given, with no quote stripping or checks.
std::string parametersKey(std::string_view instance) {
    return fmt::format("{}\\{}\\Parameters", kServicesKey, instance);
}

// A Route that cannot be read gives an empty list, the same as one that names nothing.
std::vector<std::string> configuredInstances(Registry& registry) {
    RegValue route;
    if (!registry.queryValue(kMachine, linkageKey(), "Route", route).ok()) {
        return {};
    }
    std::vector<std::string> names;
    const auto add = [&](std::string_view raw) {
        std::string name = stripQuotes(raw);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    };
    // A multi-string value gives one name per entry, in order. Otherwise a single text value gives
    // one name. A value with neither gives no names, and entries that are empty after stripping
    // are skipped.
    if (const auto* list = route.texts()) {
        for (const auto& s : *list) {
            add(s);
        }
    } else if (const auto* text = route.text()) {
        add(*text);
    }
    return names;
}

// instances is cleared first, so it is empty on every failure path. An existing Route that names
// any instance stops the installation before anything is written.
RegStatus installDefaultInstances(Registry& registry, const std::vector<AdapterSite>& sites,
                                  std::vector<std::string>& instances) {
    instances.clear();
    if (!configuredInstances(registry).empty()) {
        return {RegError::InvalidArgument,
                fmt::format("adapter instances are already configured under {}", linkageKey())};
    }
    Writer w(registry);
    const std::string service = fmt::format("{}\\{}", kServicesKey, kDriverServiceName);
    w.key(service);
    w.value(service, "Type", RegValue::dword(kServiceKernelDriver));
    w.value(service, "Start", RegValue::dword(kStartOnDemand));
    w.value(service, "ErrorControl", RegValue::dword(kErrorNormal));
    w.value(service, "Group", RegValue::sz("NDIS"));
    w.value(service, "ImagePath", RegValue::sz("System32\\drivers\\RMX200.SYS"));

    const std::string eventSource =
        fmt::format("{}\\EventLog\\System\\{}", kServicesKey, kDriverServiceName);
    w.key(eventSource);
    w.value(eventSource, "EventMessageFile", RegValue::sz("%SystemRoot%\\System32\\netevent.dll"));
    w.value(eventSource, "TypesSupported", RegValue::dword(7));

    std::vector<std::string> route;
    std::vector<std::string> names;
    // The loop stops before the next site once any write has failed, but the remaining writes of
    // the failing site still run. Numbering starts at 1: three sites give WL22501, WL22502 and
    // WL22503, with NetworkCards entries 1, 2 and 3.
    for (std::size_t i = 0; i < sites.size() && w.status().ok(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string instance = fmt::format("{}{}", kDriverServiceName, number);
        const std::string card = fmt::format("{}\\{}", kNetworkCardsKey, number);
        w.key(card);
        w.value(card, "Manufacturer", RegValue::sz(std::string(kManufacturer)));
        w.value(card, "ProductName", RegValue::sz(std::string(kDriverServiceName)));
        w.value(card, "ServiceName", RegValue::sz(instance));
        w.value(card, "Title",
                RegValue::sz(fmt::format("[{}] Corvex Wireless Ethernet Adapter", number)));
        w.value(card, "Description", RegValue::sz("Corvex Wireless Ethernet Adapter"));

        const std::string instanceKey = fmt::format("{}\\{}", kServicesKey, instance);
        w.key(instanceKey);
        w.value(instanceKey, "Type", RegValue::dword(kServiceAdapter));
        w.value(instanceKey, "Start", RegValue::dword(kStartOnDemand));
        w.value(instanceKey, "ErrorControl", RegValue::dword(kErrorNormal));
        const std::string params = parametersKey(instance);
        w.key(params);
        writeKeywords(w, params, sites[i]);

        // Route entries carry quotes, which configuredInstances strips again; the returned names
        // stay bare.
        route.push_back(fmt::format("\"{}\"", instance));
        names.push_back(instance);
    }
    // "Route" last: a half-written installation names no instance.
    if (w.key(linkageKey())) {
        w.value(linkageKey(), "Route", RegValue::multiSz(route));
    }
    // The names are handed out only if every write, Route included, succeeded.
    if (w.status().ok()) {
        instances = std::move(names);
    }
    return w.status();
}

}  // namespace corvex::ndishost
