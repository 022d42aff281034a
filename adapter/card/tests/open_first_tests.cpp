// OpenFirst over the driver host's socket, against a stand-in driver: the
// first adapter that opens, the walk past adapters that do not, and the last
// Open result when none does.
#include <gtest/gtest.h>

#include <memory>

#include "adapter/card/my_card.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/results.h"

namespace corvex {
namespace {

using corvex::testing::TempDir;
using driverlink::AdapterEntry;
using driverlink::BusKind;
using driverlink::testing::FakeDriver;
using driverlink::testing::ServerRig;

// Each test runs a real driver host server over a socket in a temporary directory, backed by
// FakeDriver's adapter list, and opens a MyCCard7300 against that socket.
class OpenFirstTest : public ::testing::Test {
  protected:
    void startHost(std::vector<AdapterEntry> adapters) {
        // The old card goes first and the old server second. This lets startHost run twice in one
        // test, as the last fixture test does.
        card_.reset();
        server_.reset();
        driver_.adapters = std::move(adapters);
        driverlink::ServerOptions options;
        options.socketPath = dir_.path() / "ornisn4d.sock";
        options.policy = driverlink::AccessPolicy::forThisProcess("");
        server_ = std::make_unique<ServerRig>(driver_.hooks(), options);
        // If the server fails to start, the assertion returns from startHost before any card is
        // made.
        ASSERT_FALSE(server_->startError()) << *server_->startError();
        radiocard::CardOptions cardOptions;
        cardOptions.socketPath = options.socketPath;
        cardOptions.clock = &clock_;
        cardOptions.timing.connectTimeout = 1'000'000;
        cardOptions.timing.replyTimeout = 5'000'000;
        cardOptions.timing.pollSliceMs = 20;
        cardOptions.timing.idleStepMs = 20;
        card_ = std::make_unique<MyCCard7300>(cardOptions);
    }

    void TearDown() override {
        card_.reset();
        server_.reset();
    }

    // present false stands for an adapter out of its slot and running false for one the driver
    // does not run. Both make Open fail for that entry.
    static AdapterEntry adapter(std::uint32_t index, std::string name, bool present, bool running,
                                BusKind bus = BusKind::PcCard) {
        AdapterEntry e;
        e.index = index;
        e.bus = bus;
        e.present = present;
        e.running = running;
        e.deviceName = std::move(name);
        return e;
    }

    TempDir dir_{"dl-", TempDir::Place::System, TempDir::kOthersPassThrough};
    FakeDriver driver_;
    VirtualClock clock_;
    std::unique_ptr<ServerRig> server_;
    std::unique_ptr<MyCCard7300> card_;
};

TEST_F(OpenFirstTest, TheFirstAdapterThatOpensIsTheOneInUse) {
    startHost({adapter(0, "WL22501", true, true), adapter(1, "WL22502", true, true, BusKind::Pci)});
    // Both adapters can open, and the one at index 0 is taken. Its PC Card bus is reported as
    // "PCMCIA".
    EXPECT_EQ(card_->OpenFirst(), 0);
    EXPECT_EQ(card_->DeviceName(), "WL22501");
    EXPECT_EQ(card_->IsInserted(), 1);
    std::string bus;
    EXPECT_EQ(card_->GetBusType(bus), 0);
    EXPECT_EQ(bus, "PCMCIA");
}

TEST_F(OpenFirstTest, AdaptersThatDoNotOpenAreWalkedPast) {
    // The name the card held is gone; the first adapter is out of its slot,
    // the second not run by the driver; the third opens.
    startHost({adapter(0, "WL22501", false, true), adapter(1, "WL22502", true, false),
               adapter(2, "WL22503", true, true, BusKind::Isa)});
    // The stored name belongs to no adapter on the host. OpenFirst does not depend on it and walks
    // the list from the start.
    card_->SetDeviceName("WL22509");
    EXPECT_EQ(card_->OpenFirst(), 0);
    EXPECT_EQ(card_->DeviceName(), "WL22503");
    std::string bus;
    card_->GetBusType(bus);
    // BusKind::Isa is reported as "ISA".
    EXPECT_EQ(bus, "ISA");
}

TEST_F(OpenFirstTest, WithoutAnAdapterThatOpensTheLastOpenResultIsReturned) {
    startHost({adapter(0, "WL22501", false, true), adapter(1, "WL22502", false, true)});
    // When no adapter opens, OpenFirst returns the result of the last failed Open, and the card
    // then reports that no adapter is inserted.
    EXPECT_EQ(card_->OpenFirst(), radiocard::kErrorNoAdapter);
    EXPECT_EQ(card_->IsInserted(), 0);

    startHost({});
    // An empty adapter list gives the same result.
    EXPECT_EQ(card_->OpenFirst(), radiocard::kErrorNoAdapter);
}

TEST(OpenFirstWithoutHost, FailsAtOnce) {
    TempDir dir{"dl-", TempDir::Place::System, TempDir::kOthersPassThrough};
    VirtualClock clock;
    radiocard::CardOptions options;
    options.socketPath = dir.path() / "nobody-listens.sock";
    options.clock = &clock;
    MyCCard7300 card(options);
    // When nothing listens on the socket, the result is kErrorNoHost rather than kErrorNoAdapter.
    EXPECT_EQ(card.OpenFirst(), radiocard::kErrorNoHost);
    EXPECT_EQ(card.IsInserted(), 0);
}

}  // namespace
}  // namespace corvex
