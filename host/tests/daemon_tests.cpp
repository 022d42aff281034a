// The host program's logic on virtual time: a world with one PC Card adapter,
// the real miniport, the registry and the event log in a test directory.
#include "host/daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/records_echo.h"
#include "host/sim_world.h"
#include "platform/clock/virtual_clock.h"
#include "platform/eventlog/event_log.h"
#include "platform/ndis.h"
#include "platform/ndishost/instances.h"
#include "platform/posix/paths.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"
#include "sim/adapter/adapter.h"

namespace corvex::host {
namespace {

using namespace ndis;
using corvex::testing::TempDir;

// A radio with nothing to hear: the adapter comes up but never associates.
class SilentRadio final : public sim::RadioPort {
  public:
    // Every radio call does nothing, so the adapter sees no network.
    void attach(sim::StationEvents*) override {}
    void enable(const sim::StationConfig&) override {}
    void disable() override {}
    sim::LinkState link() const override { return {}; }
    void transmit(const std::vector<std::uint8_t>&, std::uint32_t) override {}
    void startEcho(const sim::EchoRequest&) override {}
    std::vector<std::uint8_t> echoResults() const override {
        // A zero-filled result of the full EchoTestResult::kSize, so a reader always gets a whole
        // record.
        return std::vector<std::uint8_t>(EchoTestResult::kSize);
    }
};

// A world of one PC Card at I/O 0x300, IRQ 5 and attribute window 0xD0000, with one sim::Machine
// serving as the I/O, memory, PCI and interrupt access. Eject raises the card event itself, while
// insert only accepts index 0.
class OneCardWorld final : public WorldSession {
  public:
    explicit OneCardWorld(Clock& clock, std::optional<std::filesystem::path> state = std::nullopt)
        : machine_(clock),
          adapter_(clock, machine_, sim::AdapterProfile::current(),
                   sim::AdapterResources::pcCard(0x300, 5, 0xD0000), radio_, std::move(state)) {}
    std::optional<std::string> stateProblem(std::size_t index) override {
        return index == 0 ? adapter_.stateProblem() : std::nullopt;
    }

    ndishost::HostMachine machine() override {
        return {&machine_, &machine_, &machine_, &machine_};
    }
    std::vector<ndishost::AdapterSite> sites() override {
        // The same I/O base, interrupt and attribute window the constructor gives the card, so
        // default keywords made from this site match the card.
        return {{NdisInterfacePcMcia, 0x300, 5, 0xD0000, 0}};
    }
    void onCardEvent(std::function<void(std::size_t, bool)> handler) override {
        cardEvent = std::move(handler);
    }
    bool present(std::size_t index) override { return index == 0 && adapter_.present(); }
    bool eject(std::size_t index) override {
        if (index != 0) {
            return false;
        }
        // The card leaves the adapter before the host hears of it, the order a real removal has.
        adapter_.eject();
        if (cardEvent) {
            cardEvent(0, false);
        }
        return true;
    }
    bool insert(std::size_t index) override { return index == 0; }
    bool moveStation(std::size_t index, double, double) override { return index == 0; }
    bool setAccessPoint(const std::string&, bool) override { return false; }

    // Filled by the host through onCardEvent, and empty until then.
    std::function<void(std::size_t, bool)> cardEvent;

  private:
    sim::Machine machine_;
    SilentRadio radio_;
    sim::Adapter adapter_;
};

class Daemon : public ::testing::Test {
  protected:
    // The registry is kept in two hive files inside the test directory, on the fixture's virtual
    // clock.
    Daemon()
        : registry_(openRegistry(HiveFiles{dir_.path() / "machine.db", dir_.path() / "user.db"},
                                 RegistryOptions{&clock_, 5000})) {
        options_.world = dir_.path() / "world.json";
        options_.eventLog = dir_.path() / "eventlog.jsonl";
        // A socket of its own, so that tests running at once never meet.
        options_.socket = dir_.path() / "ornisn4d.sock";
        // The real miniport's entry point.
        options_.driverEntry = &DriverEntry;
    }

    // Runs the host for `seconds` of virtual time; `during` runs at half time.
    int run(Micros seconds, std::function<void()> during = {}) {
        std::atomic<bool> stop{false};
        // Both times are in µs of virtual time. For example, run(10) calls `during` at 5'000'000
        // and stops at 10'000'000.
        clock_.schedule(seconds * 500'000, [&] {
            if (during) {
                during();
            }
        });
        clock_.schedule(seconds * 1'000'000, [&] { stop = true; });
        const WorldLoader loader = [this](const std::filesystem::path&, Clock& clock,
                                          std::string&) -> std::unique_ptr<WorldSession> {
            // The path is ignored. The world is built with statePath_, and world_ is kept so that
            // `during` can reach it while runHost runs.
            auto w = std::make_unique<OneCardWorld>(clock, statePath_);
            world_ = w.get();
            return w;
        };
        return runHost(options_, clock_, *registry_, loader, stop, log_);
    }

    std::vector<eventlog::EventLogEntry> events() const {
        eventlog::EventLog::Contents c;
        // The event log file is read again on each call, so every call reflects what the host has
        // written so far.
        eventlog::EventLog(options_.eventLog).read(c);
        return c.entries;
    }

    TempDir dir_{"ornisn4d."};
    VirtualClock clock_;
    std::unique_ptr<Registry> registry_;
    HostOptions options_;
    std::ostringstream log_;
    OneCardWorld* world_ = nullptr;
    std::optional<std::filesystem::path> statePath_;
};

TEST_F(Daemon, BringsTheWorldsAdapterUpFromDefaultKeywordsAndHaltsOnStop) {
    // Ejecting at 5 s drives the card-removed path, and runHost returning 0 means the stop at 10 s
    // ended it cleanly.
    EXPECT_EQ(run(10, [&] { world_->eject(0); }), 0);
    const std::string log = log_.str();
    EXPECT_NE(log.find("installed the default instance WL22501"), std::string::npos) << log;
    EXPECT_NE(log.find("1 of 1 adapter(s) running"), std::string::npos) << log;
    EXPECT_NE(log.find("WL22501: card removed"), std::string::npos) << log;
    EXPECT_NE(log.find("WL22501: halted"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    // Neither a removal nor a normal stop writes to the event log.
    EXPECT_TRUE(events().empty());
}

// The card of a card-services world reaches the driver through the
// services: it attaches on a granted window, leaves and comes back without
// any reset handler being called, and its address becomes the instance's
// NetworkAddress.
TEST_F(Daemon, ACardServicesWorldRunsItsCardThroughTheServices) {
    corvex::testing::EnvGuard env;
    // CORVEX_ROOT points at the test directory, so the driver file checked below comes from this
    // run.
    env.set("CORVEX_ROOT", dir_.path().string());
    std::atomic<bool> stop{false};
    WorldSession* session = nullptr;
    std::string whileOut;
    std::string afterBack;
    // Timeline: eject at 3 s, report at 3.5 s, insert at 4 s, report at 6 s, stop at 7 s. Each
    // callback uses the session the loader stored.
    clock_.schedule(3'000'000, [&] { session->eject(0); });
    clock_.schedule(3'500'000, [&] { whileOut = session->socketReport(256); });
    clock_.schedule(4'000'000, [&] { session->insert(0); });
    clock_.schedule(6'000'000, [&] { afterBack = session->socketReport(10); });
    clock_.schedule(7'000'000, [&] { stop = true; });
    const WorldLoader loader = [&](const std::filesystem::path&, Clock& clock,
                                   std::string& error) -> std::unique_ptr<WorldSession> {
        auto w = loadSimWorld(*findWorldFile("cardservices"), clock, error);
        session = w.get();
        return w;
    };
    ASSERT_EQ(runHost(options_, clock_, *registry_, loader, stop, log_), 0);
    const std::string log = log_.str();
    EXPECT_NE(log.find("1 of 1 adapter(s) running"), std::string::npos) << log;
    // With card services, removal and insertion produce none of the host's own card messages.
    EXPECT_EQ(log.find("card removed"), std::string::npos) << log;
    EXPECT_EQ(log.find("card inserted"), std::string::npos) << log;
    EXPECT_NE(whileOut.find(R"("socket":1,"vcc":0,"window":null)"), std::string::npos) << whileOut;
    // A base of 768 is the card's 0x300.
    EXPECT_NE(afterBack.find(R"("window":{"base":768,"ports":65})"), std::string::npos)
        << afterBack;
    // MaxLen follows the length of 10 passed at 6 s.
    EXPECT_NE(afterBack.find(R"("MaxLen":10,"Revision":256)"), std::string::npos) << afterBack;
    RegValue address;
    ASSERT_TRUE(registry_
                    ->queryValue(Hive::LocalMachine, ndishost::parametersKey("WL22501"),
                                 "NetworkAddress", address)
                    .ok());
    ASSERT_NE(address.text(), nullptr);
    // The card's address reaches the registry as the instance's NetworkAddress value.
    EXPECT_EQ(*address.text(), "001d7a4c3001");
    std::ifstream driverFile(paths::machineDataDir() / "system32" / "drivers" / "pcmcia.sys");
    std::string text((std::istreambuf_iterator<char>(driverFile)),
                     std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Softex"), std::string::npos) << text;
}

TEST_F(Daemon, WrongIoBaseFailsTheBringUpWithTheLoggedCodes) {
    // The instance is installed before the host starts, at 0x340 while the card sits at 0x300, so
    // the host keeps this instance rather than making a default one.
    std::vector<std::string> names;
    ASSERT_TRUE(ndishost::installDefaultInstances(
                    *registry_, {{NdisInterfacePcMcia, 0x340, 5, 0xD0000, 0}}, names)
                    .ok());
    EXPECT_EQ(run(5), 0);  // the host keeps running without the adapter
    EXPECT_NE(log_.str().find("0 of 1 adapter(s) running"), std::string::npos) << log_.str();
    const auto log = events();
    // A failed bring-up writes exactly two entries, and this test checks each one's code and
    // value.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].adapter, "WL22501");
    EXPECT_EQ(log[0].code, NDIS_ERROR_CODE_ADAPTER_NOT_FOUND);
    EXPECT_EQ(log[0].value(), 0x00010004u);
    EXPECT_EQ(log[1].code, NDIS_ERROR_CODE_HARDWARE_FAILURE);
    EXPECT_EQ(log[1].value(), 0x5555u);
}

// A stop asked for in the middle of the bring-up is honoured at once: the
// adapter being brought up gives up its waits, the next one is never started,
// and the host halts and ends without opening its socket.
TEST_F(Daemon, AStopDuringTheBringUpEndsTheHostAtOnce) {
    std::vector<std::string> names;
    // Two instances for one card, the second at an I/O base where the world has no card.
    ASSERT_TRUE(ndishost::installDefaultInstances(*registry_,
                                                  {{NdisInterfacePcMcia, 0x300, 5, 0xD0000, 0},
                                                   {NdisInterfacePcMcia, 0x340, 5, 0xD0000, 0}},
                                                  names)
                    .ok());
    ASSERT_EQ(names.size(), 2u);
    std::atomic<bool> stop{false};
    const Micros before = clock_.now();
    clock_.schedule(500'000, [&] { stop = true; });  // inside the reset's settle
    const WorldLoader loader = [this](const std::filesystem::path&, Clock& clock,
                                      std::string&) -> std::unique_ptr<WorldSession> {
        auto w = std::make_unique<OneCardWorld>(clock);
        world_ = w.get();
        return w;
    };
    EXPECT_EQ(runHost(options_, clock_, *registry_, loader, stop, log_), 0);
    // The stop comes at 0.5 s, and the host must end less than 0.1 s after it.
    EXPECT_LT(clock_.now() - before, 600'000u) << "µs after the start";
    const std::string log = log_.str();
    EXPECT_NE(log.find("stop asked for: 1 adapter(s) not started"), std::string::npos) << log;
    EXPECT_NE(log.find("0 of 1 adapter(s) running"), std::string::npos) << log;
    EXPECT_EQ(log.find("client socket"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    // No socket file means the host never opened its client socket.
    EXPECT_FALSE(std::filesystem::exists(options_.socket));
}

TEST_F(Daemon, ADamagedAdapterStateIsToldInTheLogAndTheEventLog) {
    statePath_ = dir_.path() / "card0.nv";
    // Existing state that the adapter cannot accept, so it has to fall back to its factory state.
    std::ofstream(*statePath_) << R"({"format": 1, "txKey": 65538})";
    EXPECT_EQ(run(2), 0);
    const std::string log = log_.str();
    EXPECT_NE(log.find("WL22501: adapter state file"), std::string::npos) << log;
    // The damaged file is named in the log under its .damaged name.
    EXPECT_NE(log.find("card0.nv.damaged"), std::string::npos) << log;
    const auto entries = events();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].adapter, "WL22501");
    EXPECT_EQ(entries[0].code, eventlog::kAdapterStateDamaged);
    EXPECT_NE(entries[0].message.find("factory state"), std::string::npos) << entries[0].message;
}

TEST_F(Daemon, AnUnknownPrivilegedGroupIsToldAtStart) {
    // A missing group is only reported, and the host still runs and returns 0.
    options_.group = "corvex-no-such-group-here";
    EXPECT_EQ(run(1), 0);
    EXPECT_NE(log_.str().find("privileged group \"corvex-no-such-group-here\" does not exist"),
              std::string::npos)
        << log_.str();
    // The captured log is emptied, so the second run is checked on its own output.
    log_.str("");
    options_.group = "root";
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(log_.str().find("does not exist"), std::string::npos) << log_.str();
}

TEST_F(Daemon, AWorldThatCannotStartEndsTheProgram) {
    std::atomic<bool> stop{false};
    // A loader that returns no session makes runHost return 1, with the loader's error in the log.
    const WorldLoader failing = [](const std::filesystem::path&, Clock&, std::string& error) {
        error = "no such file";
        return std::unique_ptr<WorldSession>();
    };
    EXPECT_EQ(runHost(options_, clock_, *registry_, failing, stop, log_), 1);
    EXPECT_NE(log_.str().find("cannot start the world"), std::string::npos);
    EXPECT_NE(log_.str().find("no such file"), std::string::npos);
}

TEST(EventLogPrinting, OneObjectPerLineAndDamageReported) {
    TempDir dir{"ornisn4d."};
    const auto file = dir.path() / "eventlog.jsonl";
    const eventlog::EventLogEntry e{"2001-05-14 09:30:00", "WL22501", 0xC000138A, {0x5555}};
    // append returns nothing when it succeeds.
    ASSERT_FALSE(eventlog::EventLog(file).append(e));
    // A line that is not JSON is added after the good entry.
    std::ofstream(file, std::ios::app) << "garbage\n";
    std::ostringstream out;
    std::ostringstream err;
    // Only the good entry is printed. The damaged line is counted on err, and the result is still
    // 0.
    EXPECT_EQ(printEventLog(file, out, err), 0);
    EXPECT_EQ(out.str(), eventlog::toJsonLine(e) + "\n");
    EXPECT_NE(err.str().find("1 damaged line(s)"), std::string::npos);

    std::ostringstream none;
    // A log file that does not exist prints nothing and is not an error.
    EXPECT_EQ(printEventLog(dir.path() / "missing.jsonl", none, err), 0);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace corvex::host
