/*
 * Exercises the simulated socket services through one fixture: start() builds the services, puts a
 * card into socket 1 and registers a single client whose sink records each event as a (socket,
 * code) pair. Each test then makes requests or raises events and checks three things: the return
 * codes, what the machine's I/O space reads at the card's registers, and the card's attribute
 * memory or the recorded events. TearDown destroys the card before the services.
 */
#include "sim/cardservices/socket_services.h"

#include <gtest/gtest.h>

#include "platform/clock/virtual_clock.h"

namespace corvex::sim {
namespace {

using namespace cardservices;

// A radio port that ignores every call and reports an empty link, so the card never receives link
// changes or frames and the tests see only card services behaviour.
class QuietRadio final : public RadioPort {
  public:
    void attach(StationEvents*) override {}
    void enable(const StationConfig&) override {}
    void disable() override {}
    LinkState link() const override { return {}; }
    void transmit(const std::vector<std::uint8_t>&, std::uint32_t) override {}
    void startEcho(const EchoRequest&) override {}
    std::vector<std::uint8_t> echoResults() const override { return {}; }
};

// Softex (or another vendor's) services with a card in socket 1.
class SocketServicesTest : public ::testing::Test {
  protected:
    // The services must exist first because the card is built on services->socketBus(1). Because
    // ASSERT_EQ is used inside a void helper, a failed registration returns only from start(), not
    // from the test.
    void start(CardServicesKind kind) {
        services = std::make_unique<SocketServices>(clock, machine, kind);
        card = std::make_unique<Adapter>(clock, services->socketBus(1), AdapterProfile::current(),
                                         SocketServices::cardSide(), radio);
        services->plug(1, *card, "card0");
        REGISTER_CLIENT args;
        args.Attributes = 0x000C;
        ASSERT_EQ(services->registerClient(
                      args,
                      [this](CardEvent e) {
                          // Keeps only the socket and code of each event, in arrival order, for
                          // the comparison in EventsReachEveryClient.
                          events.push_back({e.socket, e.code});
                      },
                      handle),
                  CS_SUCCESS);
    }
    // The card was built on a bus that the services handed out, so the card is destroyed before
    // the services.
    void TearDown() override {
        card.reset();
        services.reset();
    }

    VirtualClock clock;
    // Declared after clock, so the clock is constructed before the machine that takes it.
    Machine machine{clock};
    QuietRadio radio;
    std::unique_ptr<SocketServices> services;
    std::unique_ptr<Adapter> card;
    std::uint16_t handle = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> events;
};

// A window of 65 ports at `base` on `socket`, decoded with 16 address lines.
IO_REQ window(std::uint16_t socket, std::uint16_t base) {
    IO_REQ r;
    r.Socket = socket;
    r.BasePort1 = base;
    r.NumPorts1 = 65;
    r.Attributes1 = 0x0008;
    r.IOAddrLines = 16;
    return r;
}

TEST_F(SocketServicesTest, TheCardAnswersOnlyThroughItsGrantedWindow) {
    start(CardServicesKind::Softex);
    EXPECT_EQ(machine.io().read16(0x300 + 0x1C), 0xFFFF);  // no grant: nothing decodes
    // Socket 0 holds no card, so the same window there is refused with CS_NO_CARD.
    EXPECT_EQ(services->requestIo(handle, window(0, 0x300)), CS_NO_CARD);
    ASSERT_EQ(services->requestIo(handle, window(1, 0x300)), CS_SUCCESS);
    EXPECT_NE(machine.io().read16(0x300 + 0x1C), 0xFFFF);
    // A second window on socket 1 while the one at 0x300 is still held is refused with CS_IN_USE.
    EXPECT_EQ(services->requestIo(handle, window(1, 0x340)), CS_IN_USE);
    ASSERT_EQ(services->releaseIo(handle, window(1, 0x300)), CS_SUCCESS);
    EXPECT_EQ(machine.io().read16(0x300 + 0x1C), 0xFFFF);
}

TEST_F(SocketServicesTest, AWindowGoesOnlyWhereTheMachineIsFree) {
    start(CardServicesKind::Softex);
    // This adapter sits directly on the machine at 0x300, so a socket window there collides with
    // it. availableIo then finds a 64-port base at or below 0xFFFF that requestIo accepts.
    Adapter other(clock, machine, AdapterProfile::current(), AdapterResources::isa(0x300, 10),
                  radio);
    EXPECT_EQ(services->requestIo(handle, window(1, 0x300)), CS_IN_USE);
    IO_RANGE_REQ range;
    range.Length = 64;
    range.High = 0xFFFF;
    ASSERT_EQ(services->availableIo(handle, range), CS_SUCCESS);
    EXPECT_EQ(services->requestIo(handle, window(1, range.Base)), CS_SUCCESS);
}

TEST_F(SocketServicesTest, InterruptsExactlyOrTheLowestFreeLineOfTheMask) {
    start(CardServicesKind::Softex);
    Adapter other(clock, machine, AdapterProfile::current(), AdapterResources::isa(0x300, 3),
                  radio);
    IRQ_REQ exact;
    exact.Socket = 1;
    exact.IRQInfo1 = 0xA3;
    EXPECT_EQ(services->requestIrq(handle, exact), CS_BAD_IRQ);  // line 3 is taken
    IRQ_REQ any;
    any.Socket = 1;
    any.IRQInfo1 = 0xB0;
    any.IRQInfo2 = 0xFFFF;
    ASSERT_EQ(services->requestIrq(handle, any), CS_SUCCESS);
    EXPECT_EQ(any.AssignedIRQ, 4);
    EXPECT_EQ(services->socket(1).irq, 4);
    EXPECT_EQ(services->releaseIrq(handle, any), CS_SUCCESS);
    EXPECT_FALSE(services->socket(1).irq);
}

TEST_F(SocketServicesTest, TuplesNeverPassTheCallersBuffer) {
    start(CardServicesKind::Softex);
    std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint16_t length = 0;
    // With room for only 2 bytes, length still reports the tuple's full 9 bytes, but buffer[2]
    // keeps its 0xEE fill, showing nothing was written past the size given.
    ASSERT_EQ(services->readTuple(handle, 1, CISTPL_CFTABLE_ENTRY, buffer, 2, length), CS_SUCCESS);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(buffer[0], 0xC5);
    EXPECT_EQ(buffer[2], 0xEE);
    ASSERT_EQ(services->readTuple(handle, 1, CISTPL_CONFIG, buffer, 4, length), CS_SUCCESS);
    // Bytes 2 and 3 of the CONFIG tuple, read little-endian, give 0x3E0, the ConfigBase used in
    // the configuration test.
    EXPECT_EQ(buffer[2] | (buffer[3] << 8), 0x3E0);
    EXPECT_EQ(services->readTuple(handle, 1, 0x99, buffer, 4, length), CS_NO_MORE_ITEMS);
}

TEST_F(SocketServicesTest, AConfigurationNeedsAnIndexOfTheCardAndWritesItsOptionRegister) {
    start(CardServicesKind::Softex);
    CONFIG_REQ req;
    req.Socket = 1;
    req.Vcc = 50;
    req.ConfigBase = 0x3E0;
    req.ConfigIndex = 4;
    // Index 4 is refused with CS_BAD_ARGS. Index 5 is accepted, its value shows in the low six
    // bits of the option register, a second request while configured gives
    // CS_CONFIGURATION_LOCKED, and releasing the configuration clears the register to 0.
    EXPECT_EQ(services->requestConfiguration(handle, req), CS_BAD_ARGS);
    req.ConfigIndex = 5;
    ASSERT_EQ(services->requestConfiguration(handle, req), CS_SUCCESS);
    EXPECT_EQ(card->peekAttribute(0x3E0) & 0x3F, 5);
    EXPECT_EQ(services->requestConfiguration(handle, req), CS_CONFIGURATION_LOCKED);
    ASSERT_EQ(services->releaseConfiguration(handle, 1), CS_SUCCESS);
    EXPECT_EQ(card->peekAttribute(0x3E0), 0);
}

TEST_F(SocketServicesTest, AnotherVendorsServicesHaveNoVendorFunctions) {
    start(CardServicesKind::Other);
    IO_RANGE_REQ range;
    std::uint32_t revision = 0;
    const std::uint8_t record[52] = {};
    // The four vendor functions fail with CS_UNSUPPORTED_FUNCTION, while the standard requestIo
    // still succeeds.
    EXPECT_EQ(services->availableIo(handle, range), CS_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(services->reportCardStatus(handle, 1, 1), CS_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(services->reportNetworkDevice(handle, record, 52), CS_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(services->internalRevision(revision), CS_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(services->requestIo(handle, window(1, 0x300)), CS_SUCCESS);
}

TEST_F(SocketServicesTest, EventsReachEveryClient) {
    start(CardServicesKind::Softex);
    // Advancing by zero lets the clock run whatever is due at the current time before the event
    // count is checked.
    clock.advance(0);
    // The artificial insertion for the occupied socket, after registration.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::uint16_t, std::uint16_t>{1, CS_EVENT_CARD_INSERTION}));
    // The card's own presence and the services' notification are changed separately, the card
    // first.
    card->eject();
    services->cardChanged(1, false);
    services->suspend();
    services->resume();  // the socket is empty: no insertion
    card->insert();
    services->cardChanged(1, true);
    EXPECT_TRUE(services->resetRequest(1));
    // Socket 2 does not exist with kSockets == 2, so the call returns false and adds nothing to
    // the expected list. The suspend event carries socket 0.
    EXPECT_FALSE(services->resetRequest(2));
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected{
        {1, CS_EVENT_CARD_INSERTION},
        {1, CS_EVENT_CARD_REMOVAL},
        {0, CS_EVENT_PM_SUSPEND},
        {1, CS_EVENT_CARD_INSERTION},
        {1, CS_EVENT_RESET_REQUEST}};
    EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace corvex::sim
