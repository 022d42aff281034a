/*
 * Builds a test machine that runs the driver and takes it down again. It has a virtual clock, a
 * simulated machine seen through an I/O tap, optional simulated PC Card socket services, and an
 * NDIS host that loads the miniport through a DriverEntry. Adapters go either onto the machine or
 * into a socket, and each one adds a site. `install` writes default instances for those sites, and
 * `start` brings one up. Teardown runs in a fixed order and then clears the driver's globals, so
 * the next rig is a fresh load.
 */
#include "driver/testing/driver_rig.h"

#include <system_error>

#include "driver/globals.h"
#include "driver/ndis/cb_init.h"
#include "driver/ndis/softex.h"
#include "platform/ndishost/instances.h"

namespace corvex::driver::testing {

namespace {

// Parks the packet in the driver's send queue, as the send path does when
// no transmit buffer is free.
NDIS_STATUS ParkSend(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
    // The queue is a ring that keeps one slot empty, so head == tail means empty; with N slots at
    // most N-1 packets wait, and a tail at N-1 wraps to 0.
    PCARD card = static_cast<PCARD>(context);
    USHORT next = static_cast<USHORT>((card->SendTail + 1) % kSendQueueSlots);
    // Parking into the last free slot would make tail equal head, so the queue would look empty;
    // the send is refused with RESOURCES instead.
    if (next == card->SendHead) {
        return NDIS_STATUS_RESOURCES;
    }
    card->SendQueue[card->SendTail] = packet;
    card->SendTail = next;
    // PENDING tells the host that the packet is now owned by the queue until it is completed
    // later.
    return NDIS_STATUS_PENDING;
}

}  // namespace

NTSTATUS ParkingDriverEntry(PVOID driverObject, PNDIS_STRING registryPath) {
    NDIS_HANDLE wrapper = nullptr;
    NdisInitializeWrapper(&wrapper, driverObject, registryPath, nullptr);
    NDIS_MINIPORT_CHARACTERISTICS c;
    // The driver fills its real handlers first; only the send handler is replaced.
    FillCharacteristics(&c);
    c.SendHandler = ParkSend;
    if (NdisMRegisterMiniport(wrapper, &c, sizeof(c)) != NDIS_STATUS_SUCCESS) {
        // A refused registration undoes the wrapper, and the host sees the entry fail, so
        // `loaded()` reports false.
        NdisTerminateWrapper(wrapper, nullptr);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

DriverRig::DriverRig(ndishost::DriverEntryFn entry)
    : DriverRig(sim::CardServicesKind::None, entry) {}

DriverRig::DriverRig(sim::CardServicesKind services, ndishost::DriverEntryFn entry) {
    if (services != sim::CardServicesKind::None) {
        // Without services `services_` stays null, so `plugSocket` and `services()` need a rig
        // built with a services kind.
        services_ = std::make_unique<sim::SocketServices>(clock_, machine_, services);
    }
    ndis_ = std::make_unique<ndishost::testing::NdisRig>(
        clock_, ndishost::HostMachine{&tap_, &machine_, &machine_, &machine_, services_.get()});
    // A null entry falls back to the driver's own DriverEntry.
    loaded_ = ndis_->loadDriver(entry != nullptr ? entry : ndis::DriverEntry);
}

sim::Adapter& DriverRig::plugSocket(std::uint16_t socket, const sim::AdapterResources& keywords,
                                    const sim::AdapterProfile& profile) {
    // A socket card sits on its socket's bus, not on the machine, so the card services see it come
    // and go.
    adapters_.push_back(std::make_unique<sim::Adapter>(
        clock_, services_->socketBus(socket), profile, sim::SocketServices::cardSide(), radio_));
    // Sockets 0 and 1 are named "card0" and "card1".
    services_->plug(socket, *adapters_.back(), "card" + std::to_string(socket));
    // The keywords' site is listed like a plugged adapter's, so `install` writes an instance for
    // the socket card as well.
    sites_.push_back(host::siteOf(keywords));
    return *adapters_.back();
}

DriverRig::~DriverRig() {
    // Halting runs the driver against adapters and a machine that still exist.
    ndis_.reset();
    // Cards leave their sockets before the services go.
    adapters_.clear();
    services_.reset();
    // Adapters the system shut down without a halt stay listed, as on a
    // machine that powers off; the host has reclaimed their memory. The next
    // rig is a fresh boot of the driver.
    for (PCARD& entry : AdapterArray) {
        entry = nullptr;
    }
    gCard = nullptr;
    // Card-services registrations, the connection and the socket table go back to zero with the
    // rest.
    SoftexDriverReset();
}

sim::Adapter& DriverRig::plug(const sim::AdapterResources& resources,
                              const sim::AdapterProfile& profile,
                              std::optional<std::filesystem::path> state) {
    adapters_.push_back(
        std::make_unique<sim::Adapter>(clock_, machine_, profile, resources, radio_, state));
    sites_.push_back(host::siteOf(resources));
    return *adapters_.back();
}

std::vector<std::string> DriverRig::install() {
    return ndis_->installDefaults(sites_);
}

std::string DriverRig::installSite(const ndishost::AdapterSite& site) {
    std::vector<std::string> names = ndis_->installDefaults({site});
    // An empty name means the host installed nothing for the site.
    return names.empty() ? std::string() : names.front();
}

bool DriverRig::setKeyword(const std::string& instance, const std::string& keyword,
                           const RegValue& v) {
    return ndis_->setKeyword(instance, keyword, v);
}

bool DriverRig::removeKeyword(const std::string& instance, const std::string& keyword) {
    return ndis_->registry()
        .deleteValue(Hive::LocalMachine, ndishost::parametersKey(instance), keyword)
        .ok();
}

ndishost::AdapterId DriverRig::start(const std::string& instance) {
    return ndis_->start(instance);
}

ndishost::AdapterState DriverRig::state(ndishost::AdapterId id) {
    return ndis_->host().adapter(id).state;
}

// The first listed adapter whose InitialPort matches wins; an adapter that never reached
// AdapterArray is not found.
PCARD DriverRig::card(std::uint32_t ioBase) const {
    for (PCARD c : AdapterArray) {
        if (c != nullptr && c->InitialPort == ioBase) {
            return c;
        }
    }
    return nullptr;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> DriverRig::logged() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : ndis_->eventLog()) {
        out.emplace_back(e.code, e.value());
    }
    return out;
}

}  // namespace corvex::driver::testing
