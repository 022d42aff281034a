/*
 * Keeps one PropertyTable per card option, filled with that option's defaults, and carries out the
 * entry points' requests on the selected table. Setup first creates and starts the detection
 * driver's service, probes for free resources, then shows the dialog. Get and set convert
 * hexadecimal properties to and from decimal text. The Softex check scans the PC Card driver file
 * for a word. Removal takes two calls: removeAdapterSetVars validates the card and counts its
 * siblings into removal_, and removeAdapterRemoveKeys consumes that record once to delete keys.
 */
#include "ornis/setup_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "ornis/setup_dialog.h"
#include "platform/ndishost/instances.h"

namespace corvex::ornis {

namespace {

constexpr Hive kMachine = Hive::LocalMachine;
constexpr std::uint32_t kProbePorts = 64;
// The attribute memory window the driver maps.
constexpr std::uint32_t kProbeAttributeMemory = 2048;
constexpr std::size_t kLongestSystemDirectory = 240;
constexpr int kCardEntries = 100;

// Lines are tried in this order, so the first free line in the list wins, not the lowest.
constexpr std::array<std::uint32_t, 13> kPcCardInterrupts{11, 3,  7,  5,  2,  4, 8,
                                                          9,  12, 13, 14, 15, 10};
constexpr std::array<std::uint32_t, 8> kIsaInterrupts{10, 11, 5, 7, 9, 12, 14, 15};
constexpr std::array<std::uint32_t, 4> kIsaIoBases{0x140, 0x180, 0x300, 0x340};

bool sameText(std::string_view a, std::string_view b) {
    // ASCII case-insensitive equality; strings of different length never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <typename List>
std::optional<std::uint32_t> firstFreeInterrupt(Detection& d, const List& lines) {
    for (std::uint32_t line : lines) {
        // A line whose trap cannot be set, or whose query fails, is skipped, and the trap is
        // removed before the answer is used. Example: with 10 busy and 11 free, the ISA list gives
        // 11.
        const auto trap = d.setInterruptTrap(line);
        if (!trap) {
            continue;
        }
        const auto activity = d.queryInterruptTrap(*trap);
        d.removeInterruptTrap(*trap);
        if (activity && !*activity) {
            return line;
        }
    }
    return std::nullopt;
}

bool portsFree(Detection& d, std::uint32_t base) {
    const auto used = d.portsInUse(base, kProbePorts);
    // A failed check counts as not free, so detection moves on to the next base.
    return used && !*used;
}

bool memoryFree(Detection& d, std::uint32_t base) {
    const auto used = d.memoryInUse(base, kProbeAttributeMemory);
    return used && !*used;
}

std::string text(Registry& registry, const std::string& key, std::string_view name) {
    RegValue v;
    // A missing value, or one that is not text, reads as the empty string.
    if (registry.queryValue(kMachine, key, name, v).ok()) {
        if (const auto* t = v.text()) {
            return *t;
        }
    }
    return {};
}

}  // namespace

std::optional<std::size_t> PropertyTable::find(std::string_view keyword) const {
    if (option == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < option->properties.size(); ++i) {
        if (sameText(option->properties[i].keyword, keyword)) {
            return i;
        }
    }
    return std::nullopt;
}

// A backslash would split the name into further key levels; control characters are refused as
// well.
bool safeKeyName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || std::iscntrl(static_cast<unsigned char>(c)) != 0;
    });
}

SetupState::SetupState(SetupEnvironment environment) : env_(std::move(environment)) {
    for (const CardOption& option : cardOptions()) {
        PropertyTable table;
        table.option = &option;
        for (const Property& p : option.properties) {
            table.values.emplace_back(p.defaultValue);
        }
        // selected_ points into tables_, so tables_ must not grow after construction. Each table's
        // option pointer points into cardOptions().
        tables_.push_back(std::move(table));
    }
}

bool SetupState::setCardOption(std::string_view option) {
    const auto index = findCardOption(option);
    // An unknown option clears the selection, so later getValue and setValue calls do nothing.
    selected_ = index ? &tables_[*index] : nullptr;
    return selected_ != nullptr;
}

std::optional<std::string> SetupState::adapterSetup(std::string_view option) {
    if (!setCardOption(option)) {
        return std::nullopt;
    }
    // A PCI card is not probed; for other buses the probe overwrites the current values.
    if (selected_->option->bus != Bus::Pci) {
        probe(*selected_);
    }
    return showDialog(*selected_);
}

std::optional<std::string> SetupState::adapterReconfig(std::string_view option) {
    if (!setCardOption(option)) {
        return std::nullopt;
    }
    // Reconfiguration keeps the stored values and only shows the dialog.
    return showDialog(*selected_);
}

std::string SetupState::showDialog(PropertyTable& table) {
    if (!env_.showDialog) {
        // Without a dialog callback, setup always continues; otherwise the callback's answer picks
        // kContinue or kExit.
        return std::string(kContinue);
    }
    SetupDialog dialog(table);
    return std::string(env_.showDialog(dialog) ? kContinue : kExit);
}

void SetupState::probe(PropertyTable& table) {
    const Detected found = detectResources(table);
    const auto store = [&table](std::string_view keyword, std::uint32_t value) {
        if (auto i = table.find(keyword)) {
            // Written as decimal text; a keyword the option lacks is skipped.
            table.values[*i] = std::to_string(value);
        }
    };
    store(kInterruptKeyword, found.interrupt);
    store(kIoBaseKeyword, found.ioBase);
    store(kAttributeMemoryKeyword, found.attributeMemory);
}

SetupState::Detected SetupState::detectResources(const PropertyTable& table) {
    Detected found;
    // The detection driver must run: its service is created (an existing one
    // is fine) and started (a running one is fine). Without it the detected
    // resources keep their defaults.
    if (env_.services == nullptr || env_.detection == nullptr) {
        return found;
    }
    ServiceManager& scm = *env_.services;
    if (!scm.openManager()) {
        return found;
    }
    const std::string directory = env_.systemDirectory ? env_.systemDirectory->path() : "";
    const std::string image = directory + "\\Drivers\\NetDtect.sys";
    // A failed create is tolerated as long as the service key can still be opened.
    if (scm.createKernelDriver("NetDetect", "NetDetect", image) == ServiceManager::Result::Failed &&
        !scm.openService("NetDetect")) {
        return found;
    }
    // Running counts as success, like Done.
    if (scm.startService("NetDetect") == ServiceManager::Result::Failed) {
        return found;
    }

    Detection& d = *env_.detection;
    if (table.option->bus == Bus::Pcmcia) {
        found.interrupt = firstFreeInterrupt(d, kPcCardInterrupts).value_or(found.interrupt);
        // Bases are tried in 16-port steps from 0x100, and the first base whose 64 ports are all
        // free wins. With MachineDetection and one instance at 0x100, bases 0x100-0x130 overlap it
        // and 0x140 is chosen.
        for (std::uint32_t base = 0x100; base <= 0xFFC0; base += 16) {
            if (portsFree(d, base)) {
                found.ioBase = base;
                break;
            }
        }
        if (table.find(kAttributeMemoryKeyword)) {
            // Bases are tried in 1 KiB steps from 0xA0000; the last one is 0xFF400, whose 2048
            // bytes end at 0xFFC00. MachineDetection reports 0xA0000-0xC7FFF busy, so with no
            // instance memory the first free base is 0xC8000.
            for (std::uint32_t base = 0xA0000; base + kProbeAttributeMemory <= 0xFFC00;
                 base += 1024) {
                if (memoryFree(d, base)) {
                    found.attributeMemory = base;
                    break;
                }
            }
        }
    } else {
        found.interrupt = firstFreeInterrupt(d, kIsaInterrupts).value_or(found.interrupt);
        // Only these four bases are tried, in order.
        for (std::uint32_t base : kIsaIoBases) {
            if (portsFree(d, base)) {
                found.ioBase = base;
                break;
            }
        }
    }
    return found;
}

std::string SetupState::getValue(std::string_view keyword) const {
    if (selected_ == nullptr) {
        return {};
    }
    const auto i = selected_->find(keyword);
    if (!i) {
        return {};
    }
    const std::string& value = selected_->values[*i];
    // Hexadecimal properties are stored as hex text and answered in decimal: "300" gives "768".
    // Stored text that is not hex gives "".
    if (selected_->option->properties[*i].kind != Kind::Hexadecimal) {
        return value;
    }
    const auto number = parseHexadecimal(value);
    return number ? std::to_string(*number) : std::string();
}

void SetupState::setValue(std::string_view keyword, std::string_view value) {
    if (selected_ == nullptr) {
        return;
    }
    const auto i = selected_->find(keyword);
    if (!i) {
        return;
    }
    if (selected_->option->properties[*i].kind == Kind::Hexadecimal) {
        // The reverse conversion: "768" is stored as "300" in lowercase hex. A value that is not
        // decimal changes nothing.
        if (const auto number = parseDecimal(value)) {
            selected_->values[*i] = fmt::format("{:x}", *number);
        }
        return;
    }
    selected_->values[*i] = std::string(value);
}

std::string SetupState::isSoftexPcmcia() const {
    if (env_.systemDirectory == nullptr) {
        return std::string(kPcmcia);
    }
    const std::string directory = env_.systemDirectory->path();
    // A directory of 240 characters or more, or a missing driver file, answers the plain PCMCIA
    // result.
    if (directory.size() >= kLongestSystemDirectory) {
        return std::string(kPcmcia);
    }
    std::ifstream in(directory + "/drivers/pcmcia.sys", std::ios::binary);
    if (!in) {
        return std::string(kPcmcia);
    }
    // The file is read a chunk at a time; the last bytes of one chunk stay
    // in front of the next, so a word split between them is still found.
    constexpr std::string_view kWord = "softex";
    std::string window;
    std::vector<char> chunk(kSoftexChunk);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        for (std::size_t k = 0; k < got; ++k) {
            // OR-ing with 0x20 lowers ASCII capitals, so "SOFTEX" matches too.
            window.push_back(static_cast<char>(static_cast<unsigned char>(chunk[k]) | 0x20));
        }
        if (window.find(kWord) != std::string::npos) {
            return std::string(kSoftexPcmcia);
        }
        // Keeps at most the last five bytes, so a chunk ending in "SOF" and the next one starting
        // with "TEX" still meet in the window.
        window.erase(0, window.size() - std::min(window.size(), kWord.size() - 1));
    }
    return std::string(kPcmcia);
}

void SetupState::removeAdapterSetVars(std::string_view product, std::string_view bus,
                                      std::string_view cardKeyPath) {
    // Any earlier record is dropped first, so a rejected call leaves nothing for
    // removeAdapterRemoveKeys to act on.
    removal_.reset();
    if (env_.registry == nullptr) {
        return;
    }
    Registry& registry = *env_.registry;
    const auto slash = cardKeyPath.rfind('\\');
    if (slash == std::string_view::npos) {
        return;
    }
    const std::string_view instance = cardKeyPath.substr(slash + 1);
    const std::string_view cardList = cardKeyPath.substr(0, slash);
    // Only our product's cards, named by their number under the network
    // card list, are ever removed: anything else could name a key of
    // another service, or `Services` itself.
    const bool digits =
        !instance.empty() && std::all_of(instance.begin(), instance.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    if (!sameText(product, kProductName) || !safeKeyName(product) || !safeKeyName(bus) || !digits ||
        !sameText(cardList, ndishost::kNetworkCardsKey)) {
        return;
    }
    const std::string card = fmt::format("{}\\{}", cardList, instance);
    // The card's own Manufacturer and ProductName must match before anything is recorded.
    if (!sameText(text(registry, card, "Manufacturer"), ndishost::kManufacturer) ||
        !sameText(text(registry, card, "ProductName"), product)) {
        return;
    }
    Removal r{std::string(product), std::string(bus), std::string(instance), 0, 0};
    // Counts cards 0-99 under the list, including the one being removed. With it and one more card
    // of the product, productCount is 2 and the product's shared keys survive.
    for (int n = 0; n < kCardEntries; ++n) {
        const std::string key = fmt::format("{}\\{}", cardList, n);
        if (!registry.keyExists(kMachine, key)) {
            continue;
        }
        if (sameText(text(registry, key, "Manufacturer"), ndishost::kManufacturer)) {
            ++r.makerCount;
            if (sameText(text(registry, key, "ProductName"), product)) {
                ++r.productCount;
            }
        }
    }
    removal_ = std::move(r);
}

void SetupState::removeAdapterRemoveKeys() {
    if (!removal_ || env_.registry == nullptr) {
        return;
    }
    Registry& registry = *env_.registry;
    // The record is taken and cleared, so each removeAdapterSetVars call allows at most one
    // removal.
    const Removal r = *removal_;
    removal_.reset();
    const std::string& p = r.product;
    // Per-card keys are named by product plus instance: product P with instance 3 gives P3.
    const std::string pi = p + r.instance;
    const bool lastOfProduct = r.productCount <= 1;
    const bool lastOfMaker = r.makerCount <= 1;
    const bool pcCard = sameText(r.bus, "PCMCIA");
    // Deletion results are ignored, so a key that is already gone does not stop the rest.
    const auto remove = [&registry](const std::string& key) {
        (void)registry.deleteKey(kMachine, key);
    };
    // Each existing control set named in kControlSets is cleaned. The keys under SOFTWARE lie
    // outside the control sets, so they are deleted again for every set, and those results are
    // ignored too.
    for (std::string_view set : kControlSets) {
        if (!registry.keyExists(kMachine, set)) {
            continue;
        }
        const std::string s(set);
        remove(fmt::format("{}\\Services\\NetBT\\Adapters\\{}", s, pi));
        remove(fmt::format("{}\\Services\\NwlnkIpx\\NetConfig\\{}", s, pi));
        remove(fmt::format("{}\\Services\\{}", s, pi));
        // Shared product keys go only with the last card of the product.
        if (lastOfProduct) {
            remove(fmt::format("{}\\Enum\\Root\\LEGACY_{}", s, p));
            remove(fmt::format("{}\\Services\\{}", s, p));
            remove(fmt::format("{}\\Services\\EventLog\\System\\{}", s, p));
            remove(fmt::format("{}\\Services\\resman\\MacDataBase\\Corvex\\{}", s, p));
            remove(fmt::format("SOFTWARE\\Corvex\\{}", p));
        }
        // The PC Card database entry and the PCCARDs value serve every card
        // of the product, the maker's database key every card of the maker.
        if (pcCard && lastOfProduct) {
            remove(fmt::format("{}\\Services\\Pcmcia\\DataBase\\Corvex\\{}", s, p));
            (void)registry.deleteValue(kMachine, kPcCardsKey, p);
        }
        if (pcCard && lastOfMaker) {
            remove(fmt::format("{}\\Services\\Pcmcia\\DataBase\\Corvex", s));
        }
        // The maker's keys go only with the maker's last card of any product.
        if (lastOfMaker) {
            remove(fmt::format("{}\\Services\\resman\\MacDataBase\\Corvex", s));
            remove("SOFTWARE\\Corvex");
        }
    }
}

}  // namespace corvex::ornis
