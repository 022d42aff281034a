// The driver on the NDIS rig: a virtual-time machine with simulated
// adapters, the host, and the miniport loaded into it through its own
// DriverEntry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/records_echo.h"
#include "driver/card.h"
#include "host/sim_world.h"
#include "platform/clock/virtual_clock.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/cardservices/socket_services.h"

namespace corvex::driver::testing {

// A radio with nobody around: the MAC enables into silence.
class QuietRadio final : public sim::RadioPort {
  public:
    void attach(sim::StationEvents*) override {}
    void enable(const sim::StationConfig& config) override { lastConfig = config; }
    void disable() override {}
    sim::LinkState link() const override { return {}; }
    void transmit(const std::vector<std::uint8_t>&, std::uint32_t) override {}
    void startEcho(const sim::EchoRequest&) override {}
    std::vector<std::uint8_t> echoResults() const override {
        return std::vector<std::uint8_t>(EchoTestResult::kSize, 0);
    }
    sim::StationConfig lastConfig;
};

// The machine's port space as the host sees it, with hooks: one watches
// every 16-bit write before the device gets it (to change the device's
// behaviour at a chosen moment of a driver's sequence), one sees the words of
// every block read after the device gave them (to hand the driver words no
// adapter of ours would make).
class IoTap final : public IoBus {
  public:
    explicit IoTap(IoBus& bus) : bus_(bus) {}
    std::function<void(std::uint32_t port, std::uint16_t value)> onWrite16;
    std::function<void(std::uint32_t port, std::uint16_t* words, std::size_t count)> onReadString;

    std::uint8_t read8(std::uint32_t port) override { return bus_.read8(port); }
    std::uint16_t read16(std::uint32_t port) override { return bus_.read16(port); }
    void write8(std::uint32_t port, std::uint8_t value) override { bus_.write8(port, value); }
    void write16(std::uint32_t port, std::uint16_t value) override {
        if (onWrite16) {
            onWrite16(port, value);
        }
        bus_.write16(port, value);
    }
    void readString16(std::uint32_t port, std::uint16_t* words, std::size_t count) override {
        bus_.readString16(port, words, count);
        if (onReadString) {
            onReadString(port, words, count);
        }
    }
    void writeString16(std::uint32_t port, const std::uint16_t* words, std::size_t count) override {
        bus_.writeString16(port, words, count);
    }

  private:
    IoBus& bus_;
};

// The driver's characteristics with a send handler that only parks each
// packet in the driver's send queue, as the send path does while no transmit
// buffer is free: for tests of what becomes of queued packets.
ndis::NTSTATUS ParkingDriverEntry(ndis::PVOID driverObject, ndis::PNDIS_STRING registryPath);

class DriverRig {
  public:
    // Loads the driver's DriverEntry, or `entry` when given.
    explicit DriverRig(ndishost::DriverEntryFn entry = nullptr);
    // The machine runs PC Card services of that kind (none: as above).
    explicit DriverRig(sim::CardServicesKind services, ndishost::DriverEntryFn entry = nullptr);
    ~DriverRig();

    // Whether the host accepted the miniport's registration.
    bool loaded() const { return loaded_; }

    VirtualClock& clock() { return clock_; }
    sim::Machine& machine() { return machine_; }
    IoTap& tap() { return tap_; }
    ndishost::testing::NdisRig& ndis() { return *ndis_; }
    const std::filesystem::path& directory() const { return dir_.path(); }

    // Plugs in one simulated adapter (at most one per test site). `state`
    // gives it a non-volatile state file.
    sim::Adapter& plug(const sim::AdapterResources& resources,
                       const sim::AdapterProfile& profile = sim::AdapterProfile::current(),
                       std::optional<std::filesystem::path> state = std::nullopt);
    sim::Adapter& adapter(std::size_t i = 0) { return *adapters_.at(i); }
    // Puts a card into a socket of the card services; its instance's
    // keywords name `keywords`.
    sim::Adapter& plugSocket(
        std::uint16_t socket,
        const sim::AdapterResources& keywords = sim::AdapterResources::pcCard(),
        const sim::AdapterProfile& profile = sim::AdapterProfile::current());
    sim::SocketServices& services() { return *services_; }

    // Writes the default instances for every adapter plugged in so far;
    // returns their names ("WL22501", ...).
    std::vector<std::string> install();
    // Installs an instance for a site of the caller's (a device of its own).
    std::string installSite(const ndishost::AdapterSite& site);
    bool setKeyword(const std::string& instance, const std::string& keyword, const RegValue& v);
    bool removeKeyword(const std::string& instance, const std::string& keyword);

    ndishost::AdapterId start(const std::string& instance);
    ndishost::AdapterState state(ndishost::AdapterId id);
    // The adapter state of a running adapter listed in AdapterArray, found by
    // its I/O base; null when none.
    PCARD card(std::uint32_t ioBase) const;

    // Error-log entries as (code, value) pairs, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> logged() const;

  private:
    VirtualClock clock_;
    sim::Machine machine_{clock_};
    IoTap tap_{machine_};
    QuietRadio radio_;
    std::unique_ptr<sim::SocketServices> services_;
    std::vector<std::unique_ptr<sim::Adapter>> adapters_;
    std::vector<ndishost::AdapterSite> sites_;
    corvex::testing::TempDir dir_{"driver.", corvex::testing::TempDir::Place::TestRoot};
    std::unique_ptr<ndishost::testing::NdisRig> ndis_;
    bool loaded_ = false;
};

}  // namespace corvex::driver::testing
