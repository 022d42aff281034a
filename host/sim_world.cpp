/*
 * Loads a simulated world from a file and wraps it in a WorldSession, the form the host program
 * drives. Loading first makes the machine data directory. Next it builds the world with a state
 * directory and an optional air capture. Last it writes a PC Card driver file whose text depends
 * on the world's card-services kind. The session passes the host's calls straight to the world,
 * adding range checks on adapter indexes, and siteOf and sitesOf turn the world's adapter
 * resources into host adapter sites.
 */
#include "host/sim_world.h"

#include <chrono>
#include <exception>
#include <fstream>

#include "platform/posix/paths.h"
#include "sim/world/world.h"
#include "sim/world/world_files.h"

namespace corvex::host {

namespace {

class SimWorldSession final : public WorldSession {
  public:
    explicit SimWorldSession(std::unique_ptr<sim::World> world) : world_(std::move(world)) {}
    // The card-event handler is cleared before world_ is destroyed, so events raised while the
    // world is torn down reach no handler.
    ~SimWorldSession() override { world_->onCardEvent({}); }

    ndishost::HostMachine machine() override {
        sim::Machine& m = world_->machine();
        // These pointers point into the world this session owns. The card services one is null in
        // a world that has none.
        return {&m.io(), &m.memory(), &m.pci(), &m.interrupts(), world_->cardServices()};
    }

    std::vector<ndishost::AdapterSite> sites() override { return sitesOf(*world_); }

    void onCardEvent(std::function<void(std::size_t, bool)> handler) override {
        world_->onCardEvent(std::move(handler));
    }

    bool present(std::size_t index) override {
        return index < world_->adapterCount() && world_->adapter(index).present();
    }
    bool eject(std::size_t index) override { return world_->eject(index); }
    bool insert(std::size_t index) override { return world_->insert(index); }
    bool moveStation(std::size_t index, double x, double y) override {
        return world_->moveStation(index, x, y);
    }
    bool setAccessPoint(const std::string& nameOrBssid, bool on) override {
        return world_->setAccessPoint(nameOrBssid, on);
    }
    std::optional<std::string> placeCard(std::size_t index, std::optional<std::uint32_t> ioBase,
                                         std::optional<std::uint32_t> interrupt,
                                         std::optional<std::uint32_t> attributeMemory) override {
        // An index past the last adapter is answered with a problem message instead of touching
        // the world.
        if (index >= world_->adapterCount()) {
            return std::string("the world has no such adapter");
        }
        sim::Adapter& card = world_->adapter(index);
        const sim::AdapterResources& now = card.resources();
        std::optional<std::uint64_t> attribute;
        if (attributeMemory) {
            attribute = *attributeMemory;
        }
        // A resource the caller leaves out keeps the card's current value. The attribute memory is
        // widened to 64 bits, and when it is absent it stays absent.
        return card.placeCard(ioBase.value_or(now.ioBase), interrupt.value_or(now.irq), attribute);
    }
    std::optional<std::string> stateProblem(std::size_t index) override {
        // An index out of range reports no problem.
        return index < world_->adapterCount() ? world_->adapter(index).stateProblem()
                                              : std::nullopt;
    }

    bool hasCardServices() override { return world_->cardServices() != nullptr; }
    std::optional<std::uint16_t> socketOf(std::size_t index) override {
        return index < world_->adapterCount() ? world_->socketOf(index) : std::nullopt;
    }
    std::string socketReport(std::uint16_t clientInfoLength) override {
        sim::SocketServices* s = world_->cardServices();
        if (s == nullptr) {
            return {};
        }
        // The client info length is set before the report is taken. In the tests, a length of 10
        // shows up as "MaxLen":10.
        s->collectClientInfo(clientInfoLength);
        return s->report();
    }
    void suspend() override { world_->suspend(); }
    void resume() override { world_->resume(); }
    bool resetRequest(std::uint16_t socket) override {
        sim::SocketServices* s = world_->cardServices();
        // Returns false when the world has no card services.
        return s != nullptr && s->resetRequest(socket);
    }

  private:
    std::unique_ptr<sim::World> world_;
};

constexpr mode_t kMachineDirectoryMode = 0755;

// The machine's PC Card driver file, system32/drivers/pcmcia.sys in the
// machine data directory: it names the card services that run the sockets,
// which is how the setup library tells Softex's services from others.
std::optional<std::string> writePcCardDriverFile(sim::CardServicesKind kind) {
    const auto drivers = paths::machineDataDir() / "system32" / "drivers";
    // The parent directory is made before drivers, inside it, and the first failure is returned.
    for (const auto& dir : {paths::machineDataDir() / "system32", drivers}) {
        if (auto problem = paths::ensureDirectory(dir, kMachineDirectoryMode)) {
            return problem;
        }
    }
    std::string text;
    switch (kind) {
        case sim::CardServicesKind::Softex:
            text = "PCMCIA.SYS: Softex Card Services for Windows NT, PC Card Standard 5.0\n";
            break;
        case sim::CardServicesKind::Other:
            text = "PCMCIA.SYS: Tallis Systems PC Card Manager, PC Card Standard 5.0\n";
            break;
        case sim::CardServicesKind::None:
            text = "PCMCIA.SYS: PC Card socket driver\n";
            break;
    }
    // The file is truncated, so each load replaces what an earlier run wrote. The stream is
    // checked after close, so both a failed write and a failed close are reported.
    std::ofstream out(drivers / "pcmcia.sys", std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        return "cannot write " + (drivers / "pcmcia.sys").string();
    }
    return std::nullopt;
}

}  // namespace

// Only a PC Card takes an attribute memory window, narrowed to 32 bits, and only PCI takes a slot.
// Every bus copies the I/O base and the interrupt.
ndishost::AdapterSite siteOf(const sim::AdapterResources& r) {
    ndishost::AdapterSite site;
    switch (r.bus) {
        case sim::BusType::Pcmcia:
            site.bus = ndis::NdisInterfacePcMcia;
            site.attributeMemory = static_cast<std::uint32_t>(r.attributeBase);
            break;
        case sim::BusType::Isa:
            site.bus = ndis::NdisInterfaceIsa;
            break;
        case sim::BusType::Pci:
            site.bus = ndis::NdisInterfacePci;
            site.pciSlot = r.pciSlot;
            break;
    }
    site.ioBase = r.ioBase;
    site.interrupt = r.irq;
    return site;
}

std::vector<ndishost::AdapterSite> sitesOf(sim::World& world) {
    std::vector<ndishost::AdapterSite> out;
    // The sites come out in world order, so index n of the result is adapter n of the world.
    for (std::size_t n = 0; n < world.adapterCount(); ++n) {
        out.push_back(siteOf(world.resources(n)));
    }
    return out;
}

std::filesystem::path defaultWorldPath() {
    return sim::defaultWorldFile();
}

std::optional<std::filesystem::path> findWorldFile(const std::string& nameOrPath) {
    return sim::findWorld(nameOrPath);
}

std::unique_ptr<WorldSession> loadSimWorld(const std::filesystem::path& file, Clock& clock,
                                           std::string& error,
                                           const std::optional<std::filesystem::path>& capture) {
    // The machine directory is readable by everyone (the event log); the
    // adapters' state directory below it, which holds keys, is made private
    // by the world.
    const auto stateDirectory = paths::machineDataDir() / "adapters";
    // Only the machine directory is made here, with mode 0755.
    if (auto problem = paths::ensureDirectory(paths::machineDataDir(), kMachineDirectoryMode)) {
        error = *problem;
        return nullptr;
    }
    sim::WorldOptions options;
    options.stateDirectory = stateDirectory;
    if (capture) {
        options.capture = *capture;
        // Wall-clock microseconds at load time, used as the capture's starting stamp.
        options.captureEpochMicros =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    }
    // Both load failures and write failures throw, and both come back as `error` with a null
    // session.
    try {
        auto world = sim::World::load(file, clock, options);
        // The driver file is written after the load because its text depends on the scenario's
        // card services. If writing fails, the loaded world is discarded.
        if (auto problem = writePcCardDriverFile(world->scenario().cardServices)) {
            error = *problem;
            return nullptr;
        }
        return std::make_unique<SimWorldSession>(std::move(world));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace corvex::host
