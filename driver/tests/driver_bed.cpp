#include "driver/tests/driver_bed.h"

#include <system_error>

#include "driver/globals.h"
#include "driver/ndis/cb_init.h"
#include "platform/ndishost/instances.h"

namespace corvex::driver::testing {

namespace {

// Parks the packet in the driver's send queue, as the send path does when
// no transmit buffer is free.
NDIS_STATUS ParkSend(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
    PCARD card = static_cast<PCARD>(context);
    USHORT next = static_cast<USHORT>((card->SendTail + 1) % kSendQueueSlots);
    if (next == card->SendHead) {
        return NDIS_STATUS_RESOURCES;
    }
    card->SendQueue[card->SendTail] = packet;
    card->SendTail = next;
    return NDIS_STATUS_PENDING;
}

}  // namespace

NTSTATUS ParkingDriverEntry(PVOID driverObject, PNDIS_STRING registryPath) {
    NDIS_HANDLE wrapper = nullptr;
    NdisInitializeWrapper(&wrapper, driverObject, registryPath, nullptr);
    NDIS_MINIPORT_CHARACTERISTICS c;
    FillCharacteristics(&c);
    c.SendHandler = ParkSend;
    if (NdisMRegisterMiniport(wrapper, &c, sizeof(c)) != NDIS_STATUS_SUCCESS) {
        NdisTerminateWrapper(wrapper, nullptr);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

DriverBed::DriverBed(ndishost::DriverEntryFn entry) {
    bed_ = std::make_unique<ndishost::NdisTestBed>(
        clock_, ndishost::HostMachine{&tap_, &machine_, &machine_, &machine_});
    loaded_ = bed_->loadDriver(entry != nullptr ? entry : ndis::DriverEntry);
}

DriverBed::~DriverBed() {
    // Halting runs the driver against adapters and a machine that still exist.
    bed_.reset();
    // Adapters the system shut down without a halt stay listed, as on a
    // machine that powers off; the host has reclaimed their memory. The next
    // bed is a fresh boot of the driver.
    for (PCARD& entry : AdapterArray) {
        entry = nullptr;
    }
    gCard = nullptr;
}

sim::Adapter& DriverBed::plug(const sim::AdapterResources& resources,
                              const sim::AdapterProfile& profile,
                              std::optional<std::filesystem::path> state) {
    adapters_.push_back(
        std::make_unique<sim::Adapter>(clock_, machine_, profile, resources, radio_, state));
    sites_.push_back(host::siteOf(resources));
    return *adapters_.back();
}

std::vector<std::string> DriverBed::install() {
    return bed_->installDefaults(sites_);
}

std::string DriverBed::installSite(const ndishost::AdapterSite& site) {
    std::vector<std::string> names = bed_->installDefaults({site});
    return names.empty() ? std::string() : names.front();
}

bool DriverBed::setKeyword(const std::string& instance, const std::string& keyword,
                           const RegValue& v) {
    return bed_->setKeyword(instance, keyword, v);
}

bool DriverBed::removeKeyword(const std::string& instance, const std::string& keyword) {
    return bed_->registry()
        .deleteValue(Hive::LocalMachine, ndishost::parametersKey(instance), keyword)
        .ok();
}

ndishost::AdapterId DriverBed::start(const std::string& instance) {
    return bed_->start(instance);
}

ndishost::AdapterState DriverBed::state(ndishost::AdapterId id) {
    return bed_->host().adapter(id).state;
}

PCARD DriverBed::card(std::uint32_t ioBase) const {
    for (PCARD c : AdapterArray) {
        if (c != nullptr && c->InitialPort == ioBase) {
            return c;
        }
    }
    return nullptr;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> DriverBed::logged() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : bed_->eventLog()) {
        out.emplace_back(e.code, e.value());
    }
    return out;
}

}  // namespace corvex::driver::testing
