/*
 * Pairs each driver instance that is configured for the PC Card bus, or has no BusType, with the
 * next PC Card site in site order. When any of the instance's I/O base, interrupt or attribute
 * memory keywords differs from that site's settings, it asks the world session to move the card to
 * match. Every move is reported through `say`, whether it succeeds or not. Keywords come from the
 * instance's parameters key in LocalMachine. Instances beyond the number of PC Card sites are left
 * alone.
 */
#include "host/card_placement.h"

#include <fmt/format.h>

#include <optional>

#include "platform/ndishost/keywords.h"

namespace corvex::host {

namespace {

// A keyword as the driver reads it: a number as it is, text as hexadecimal.
std::optional<std::uint32_t> keyword(Registry& registry, const std::string& instance,
                                     std::string_view name) {
    // Gives nullopt when the value cannot be read or is neither a number nor text. Text "300", for
    // example, is parsed in base 16 and gives 0x300.
    RegValue v;
    if (!registry.queryValue(Hive::LocalMachine, ndishost::parametersKey(instance), name, v).ok()) {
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

// Stands in for a missing BusType, so an instance without one is taken as a PC Card.
constexpr std::uint32_t kPcCardBusType = ndis::NdisInterfacePcMcia;

}  // namespace

void placePcCards(Registry& registry, WorldSession& world,
                  const std::vector<ndishost::AdapterSite>& sites,
                  const std::vector<std::string>& instances,
                  const std::function<void(std::string_view)>& say) {
    // Indices of the PCMCIA sites, in site order; the n-th matching instance gets cards[n].
    std::vector<std::size_t> cards;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (sites[i].bus == ndis::NdisInterfacePcMcia) {
            cards.push_back(i);
        }
    }
    std::size_t next = 0;
    for (const std::string& instance : instances) {
        // The driver takes an instance without `BusType` for a PC Card.
        if (keyword(registry, instance, "BusType").value_or(kPcCardBusType) != kPcCardBusType) {
            continue;
        }
        // Once there are more PC Card instances than sockets, the remaining instances are not
        // placed.
        if (next >= cards.size()) {
            break;
        }
        const std::size_t card = cards[next++];
        const auto io = keyword(registry, instance, "IoBaseAddress");
        const auto irq = keyword(registry, instance, "InterruptNumber");
        const auto memory = keyword(registry, instance, "PCCARDAttributeMemoryAddress");
        const ndishost::AdapterSite& site = sites[card];
        // A missing keyword counts as matching the site. Only a keyword that is present and
        // different causes a move. For example, IoBaseAddress "300" against a site ioBase of 0x300
        // is skipped.
        if (io.value_or(site.ioBase) == site.ioBase &&
            irq.value_or(site.interrupt) == site.interrupt &&
            memory.value_or(site.attributeMemory) == site.attributeMemory) {
            continue;  // the socket is configured so already
        }
        const std::string place = fmt::format(
            "I/O 0x{:X}, interrupt {}, attribute memory 0x{:X}", io.value_or(site.ioBase),
            irq.value_or(site.interrupt), memory.value_or(site.attributeMemory));
        // The raw optionals go to placeCard, so missing keywords stay absent there, while `place`
        // shows the effective values. A returned problem is reported, otherwise success.
        if (auto problem = world.placeCard(card, io, irq, memory)) {
            say(fmt::format("{}: the PC Card socket cannot be configured for {}: {}", instance,
                            place, *problem));
        } else {
            say(fmt::format("{}: PC Card socket configured for {}", instance, place));
        }
    }
}

}  // namespace corvex::host
