/*
 * Writes, reloads, rewrites and removes a network adapter's registry entries in the machine hive,
 * turning the selected option's property table into registry values through keywordValues.
 * installAdapter picks the first card number whose NetworkCards entry and instance service are
 * both free, writes every key through a Writer that keeps the first failure, and appends the
 * instance to the linkage Route last. loadAdapter reads the option name back from the card's
 * NetRules key to reselect it and refill the table. Each writing function runs inside
 * registry.transaction and returns the callback's status, which refusal turns into a message.
 * instanceNumber maps an instance name back to its card number.
 */
#include "ornis/adapter_install.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/ndishost/instances.h"

namespace corvex::ornis {

namespace {

constexpr Hive kMachine = Hive::LocalMachine;
// Card numbers run from 1 to 99, so an instance suffix has one or two digits, the bound
// instanceNumber enforces.
constexpr int kFirstCard = 1;
constexpr int kLastCard = 99;

// Numbers written as REG_DWORD into the driver, event source and instance service keys.
constexpr std::uint32_t kServiceKernelDriver = 1;
constexpr std::uint32_t kServiceAdapter = 4;
constexpr std::uint32_t kStartOnDemand = 3;
constexpr std::uint32_t kErrorNormal = 1;
constexpr std::uint32_t kEnvironmentNt = 1;
constexpr std::uint32_t kEventTypesSupported = 7;
constexpr std::string_view kDescription = "Corvex Wireless Ethernet Adapter";
// Where the network card entry keeps the option it was installed with.
constexpr std::string_view kOptionValue = "InfOption";

// cardKey(7) gives the NetworkCards key followed by "\7".
std::string cardKey(int n) {
    return fmt::format("{}\\{}", ndishost::kNetworkCardsKey, n);
}
std::string serviceKey(std::string_view name) {
    return fmt::format("{}\\{}", ndishost::kServicesKey, name);
}

// Collects the first failure of a run of registry writes.
class Writer {
  public:
    explicit Writer(Registry& r) : registry_(r) {}
    // createKey is called even after an earlier failure, but check records only the first failed
    // status.
    void key(const std::string& path) { check(registry_.createKey(kMachine, path)); }
    // Once any failure is recorded, later values are skipped, so a missing key cannot be followed
    // by writes beneath it.
    void value(const std::string& path, std::string_view name, const RegValue& v) {
        if (status_.ok()) {
            check(registry_.setValue(kMachine, path, name, v));
        }
    }
    const RegStatus& status() const { return status_; }

  private:
    void check(RegStatus s) {
        if (!s.ok() && status_.ok()) {
            status_ = std::move(s);
        }
    }
    Registry& registry_;
    RegStatus status_;
};

// A missing or unreadable Route yields an empty list, so callers then write a Route holding only
// their own change.
std::vector<std::string> routeOf(Registry& registry) {
    RegValue route;
    if (!registry.queryValue(kMachine, ndishost::linkageKey(), "Route", route).ok()) {
        return {};
    }
    if (const auto* list = route.texts()) {
        return *list;
    }
    if (const auto* text = route.text()) {
        return {*text};
    }
    return {};
}

// Route elements carry surrounding double quotes; removeAdapter strips them before comparing
// names.
std::string quoted(std::string_view instance) {
    return fmt::format("\"{}\"", instance);
}

std::string refusal(const RegStatus& status, std::string_view what) {
    // Access denied gets an explanation of who may write the machine hive; every other failure
    // shows its message as it is.
    if (status.code == RegError::AccessDenied) {
        return fmt::format(
            "{}: the machine registry is written only by root and the administrators' group "
            "({})",
            what, status.message);
    }
    return fmt::format("{}: {}", what, status.message);
}

}  // namespace

std::optional<int> instanceNumber(std::string_view instance) {
    const std::string_view stem = ndishost::kDriverServiceName;
    // Accepts only the service stem, compared ignoring case, followed by one or two characters:
    // stem plus "12" gives 12, stem plus "123" is too long.
    if (instance.size() <= stem.size() || instance.size() > stem.size() + 2 ||
        !std::equal(stem.begin(), stem.end(), instance.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    const auto n = parseDecimal(instance.substr(stem.size()));
    // A leading zero is refused, so stem plus "05" names no instance even though it parses as 5.
    if (!n || *n < kFirstCard || *n > kLastCard || instance[stem.size()] == '0') {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

KeywordValues keywordValues(const SetupState& state) {
    KeywordValues out;
    const PropertyTable* table = state.selected();
    if (table == nullptr) {
        out.error = "no card option is selected";
        return out;
    }
    for (const Property& p : table->option->properties) {
        const std::string value = state.getValue(p.keyword);
        // A choice with no choice list is free text and stays a string; every other property must
        // parse as a number.
        if (p.kind == Kind::Choice && p.choices == ChoiceList::None) {
            out.values.emplace_back(std::string(p.keyword), RegValue::sz(value));
            continue;
        }
        const auto number = parseDecimal(value);
        if (!number) {
            // The message shows the table's stored text when the keyword is found there, else the
            // value getValue returned.
            const auto i = table->find(p.keyword);
            out.error =
                fmt::format("the property \"{}\" ({}) holds \"{}\", which is not {}", p.displayName,
                            p.keyword, i ? table->values[*i] : value,
                            p.kind == Kind::Hexadecimal ? "a hexadecimal number of at most 32 bits"
                                                        : "a decimal number of at most 32 bits");
            // Values already converted are dropped so a failed call never hands back a partial
            // list.
            out.values.clear();
            return out;
        }
        out.values.emplace_back(std::string(p.keyword), RegValue::dword(*number));
    }
    return out;
}

InstallOutcome installAdapter(Registry& registry, const SetupState& state,
                              const InstallOptions& options) {
    InstallOutcome outcome;
    const PropertyTable* table = state.selected();
    if (table == nullptr) {
        outcome.error = "no card option is selected";
        return outcome;
    }
    const Bus bus = table->option->bus;
    // Checked before any transaction starts, so a missing slot writes nothing.
    if (bus == Bus::Pci && !options.slot) {
        outcome.error = fmt::format("the PCI option {} needs the adapter's slot (--slot N)",
                                    table->option->name);
        return outcome;
    }
    // All values are converted before the transaction, so one bad property fails the install with
    // no write at all.
    const KeywordValues keywords = keywordValues(state);
    if (!keywords.error.empty()) {
        outcome.error = keywords.error;
        return outcome;
    }
    std::string instance;
    const RegStatus status = registry.transaction(kMachine, [&]() -> RegStatus {
        // Skips a number if either its card key or its instance service exists: with cards 1 and 2
        // and an instance service 3 left over, n becomes 4.
        int n = kFirstCard;
        while (n <= kLastCard &&
               (registry.keyExists(kMachine, cardKey(n)) ||
                registry.keyExists(
                    kMachine, serviceKey(fmt::format("{}{}", ndishost::kDriverServiceName, n))))) {
            ++n;
        }
        if (n > kLastCard) {
            return {RegError::InvalidArgument, "every network card number (1 to 99) is taken"};
        }
        // instance is set inside the callback but copied to the outcome only after the transaction
        // succeeds.
        instance = fmt::format("{}{}", ndishost::kDriverServiceName, n);
        const std::string product(ndishost::kDriverServiceName);
        Writer w(registry);

        const std::string card = cardKey(n);
        w.key(card);
        w.value(card, "Manufacturer", RegValue::sz(std::string(ndishost::kManufacturer)));
        w.value(card, "ProductName", RegValue::sz(product));
        w.value(card, "ServiceName", RegValue::sz(instance));
        w.value(card, "Title", RegValue::sz(fmt::format("[{}] {}", n, kDescription)));
        w.value(card, "Description", RegValue::sz(std::string(kDescription)));
        w.key(card + "\\NetRules");
        w.value(card + "\\NetRules", kOptionValue, RegValue::sz(std::string(table->option->name)));

        const std::string driver = serviceKey(product);
        // The driver service is shared by every instance, so an existing one keeps its settings.
        if (!registry.keyExists(kMachine, driver)) {
            w.key(driver);
            w.value(driver, "Type", RegValue::dword(kServiceKernelDriver));
            w.value(driver, "Start", RegValue::dword(kStartOnDemand));
            w.value(driver, "ErrorControl", RegValue::dword(kErrorNormal));
            w.value(driver, "Group", RegValue::sz("NDIS"));
            w.value(driver, "ImagePath", RegValue::sz("System32\\drivers\\RMX200.SYS"));
        }
        // The event source is likewise written only when absent.
        const std::string source = serviceKey(fmt::format("EventLog\\System\\{}", product));
        if (!registry.keyExists(kMachine, source)) {
            w.key(source);
            w.value(source, "EventMessageFile",
                    RegValue::sz("%SystemRoot%\\System32\\netevent.dll"));
            w.value(source, "TypesSupported", RegValue::dword(kEventTypesSupported));
        }

        const std::string service = serviceKey(instance);
        w.key(service);
        w.value(service, "Type", RegValue::dword(kServiceAdapter));
        w.value(service, "Start", RegValue::dword(kStartOnDemand));
        w.value(service, "ErrorControl", RegValue::dword(kErrorNormal));
        const std::string params = ndishost::parametersKey(instance);
        w.key(params);
        w.value(params, "Environment", RegValue::dword(kEnvironmentNt));
        w.value(params, "BusType", RegValue::dword(busTypeKeyword(bus)));
        if (bus == Bus::Pci) {
            // slot is present here because a PCI option without one returned earlier.
            w.value(params, "SlotNumber", RegValue::dword(*options.slot));
        }
        for (const auto& [name, value] : keywords.values) {
            w.value(params, name, value);
        }

        const std::string software = fmt::format("SOFTWARE\\Corvex\\{}", product);
        w.key(software);
        w.value(software, "Description", RegValue::sz(std::string(kDescription)));

        // The PC Card database entry is written only for PCMCIA options when the caller asks for
        // it.
        if (bus == Bus::Pcmcia && options.pcCardDatabase) {
            const std::string entry =
                serviceKey(fmt::format("Pcmcia\\DataBase\\Corvex\\{}", product));
            w.key(entry);
            w.value(entry, "Driver", RegValue::sz(product));
            w.key(std::string(kPcCardsKey));
            w.value(std::string(kPcCardsKey), product, RegValue::sz(product));
        }

        // "Route" last: a half-written installation names no instance.
        std::vector<std::string> route = routeOf(registry);
        // Appends to what Route already holds, quoting the new instance like its other elements.
        route.push_back(quoted(instance));
        w.key(ndishost::linkageKey());
        w.value(ndishost::linkageKey(), "Route", RegValue::multiSz(route));
        // The first failed write, or success, decides whether the transaction commits.
        return w.status();
    });
    if (!status.ok()) {
        outcome.error = refusal(status, "the adapter was not installed");
        return outcome;
    }
    outcome.instance = instance;
    return outcome;
}

std::string loadAdapter(Registry& registry, SetupState& state, const std::string& instance) {
    const auto n = instanceNumber(instance);
    if (!n) {
        return fmt::format("{} is not an adapter instance (WL2250 and a number from 1 to 99)",
                           instance);
    }
    RegValue option;
    // The option name stored at install time is what identifies the card; a missing or non-text
    // value counts as not installed.
    if (!registry.queryValue(kMachine, cardKey(*n) + "\\NetRules", kOptionValue, option).ok() ||
        option.text() == nullptr) {
        return fmt::format("no adapter {} is installed", instance);
    }
    if (!state.setCardOption(*option.text())) {
        return fmt::format("the adapter {} names the unknown option {}", instance, *option.text());
    }
    const std::string params = ndishost::parametersKey(instance);
    // selected() is set here because setCardOption just succeeded.
    for (const Property& p : state.selected()->option->properties) {
        RegValue v;
        // A keyword with no stored value keeps whatever the state already held for it.
        if (!registry.queryValue(kMachine, params, p.keyword, v).ok()) {
            continue;
        }
        // Numbers go back as decimal text, the form keywordValues parses again on a rewrite.
        if (const auto* number = v.number()) {
            state.setValue(p.keyword, std::to_string(*number));
        } else if (const auto* text = v.text()) {
            state.setValue(p.keyword, *text);
        }
    }
    return {};
}

std::string rewriteAdapter(Registry& registry, const SetupState& state,
                           const std::string& instance) {
    const KeywordValues keywords = keywordValues(state);
    if (!keywords.error.empty()) {
        return keywords.error;
    }
    const std::string params = ndishost::parametersKey(instance);
    const RegStatus status = registry.transaction(kMachine, [&]() -> RegStatus {
        // Checked inside the transaction, so a missing instance fails with NotFound and writes
        // nothing.
        if (!registry.keyExists(kMachine, params)) {
            return {RegError::NotFound, fmt::format("no key {}", params)};
        }
        // Only values are written; other values under Parameters stay as they are.
        Writer w(registry);
        for (const auto& [name, value] : keywords.values) {
            w.value(params, name, value);
        }
        return w.status();
    });
    return status.ok() ? std::string() : refusal(status, "the adapter was not changed");
}

std::string removeAdapter(Registry& registry, SetupState& state, const std::string& instance) {
    const auto n = instanceNumber(instance);
    if (!n) {
        return fmt::format("{} is not an adapter instance (WL2250 and a number from 1 to 99)",
                           instance);
    }
    const std::string card = cardKey(*n);
    if (!registry.keyExists(kMachine, card)) {
        return fmt::format("no adapter {} is installed", instance);
    }
    // PCMCIA is assumed when the stored option is unreadable or names no known card option.
    std::string bus = "PCMCIA";
    RegValue option;
    if (registry.queryValue(kMachine, card + "\\NetRules", kOptionValue, option).ok() &&
        option.text() != nullptr) {
        if (auto i = findCardOption(*option.text())) {
            bus = std::string(busName(cardOptions()[*i].bus));
        }
    }
    const RegStatus status = registry.transaction(kMachine, [&]() -> RegStatus {
        // A write the registry refuses must fail the change, not be skipped:
        // the removal's own deletions report nothing, so the right to write
        // is checked first.
        if (RegStatus s = registry.setValue(kMachine, card, "Removing", RegValue::dword(1));
            !s.ok()) {
            return s;
        }
        // The state's own removal steps run before the card key itself is deleted.
        state.removeAdapterSetVars(ndishost::kDriverServiceName, bus, card);
        state.removeAdapterRemoveKeys();
        RegStatus s = registry.deleteKey(kMachine, card);
        // An already missing card key is not a failure.
        if (!s.ok() && s.code != RegError::NotFound) {
            return s;
        }
        std::vector<std::string> route = routeOf(registry);
        const auto before = route.size();
        // Elements are compared without their quotes, so both "X" and X match instance X.
        std::erase_if(route, [&](const std::string& r) {
            std::string name = r;
            std::erase(name, '"');
            return name == instance;
        });
        // Route is rewritten only when an element was removed and the linkage key still exists.
        if (route.size() != before && registry.keyExists(kMachine, ndishost::linkageKey())) {
            s = registry.setValue(kMachine, ndishost::linkageKey(), "Route",
                                  RegValue::multiSz(route));
            if (!s.ok()) {
                return s;
            }
        }
        return RegStatus::success();
    });
    return status.ok() ? std::string() : refusal(status, "the adapter was not removed");
}

}  // namespace corvex::ornis
