// The miniport as a client of simulated PC Card services, on virtual time:
// registration, the attach of a card in a socket (window, interrupt,
// configuration, bring-up), card events, the one readiness gate, and halt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/globals.h"
#include "driver/ndis/softex.h"
#include "driver/testing/driver_rig.h"
#include "platform/ndishost/instances.h"

namespace corvex::driver::testing {
namespace {

using ndishost::AdapterState;
using sim::CardServicesKind;
using Statuses = std::vector<std::uint32_t>;

constexpr ULONG kAttached = CS_FLAG_ATTACHED | CS_FLAG_ATTACHED2;
// Every flag that a fully attached adapter holds. A removal or a failed attach drops the set back
// to CS_FLAG_MANAGED alone.
constexpr ULONG kAllHeld = kAttached | CS_FLAG_IO | CS_FLAG_IRQ | CS_FLAG_CONFIG | CS_FLAG_MANAGED;

// A rig with card services, one card per socket named, one instance.
struct ServicesRig {
    // Plugs one simulated PC Card into each named socket, all at the same ioBase, then installs
    // them. Each installed card gets an instance name in the order install returns them, and
    // start(i) and keyword(i) index into that list.
    explicit ServicesRig(CardServicesKind kind, std::vector<std::uint16_t> sockets = {1},
                         std::uint32_t ioBase = 0x300)
        : rig(kind) {
        for (std::uint16_t s : sockets) {
            rig.plugSocket(s, sim::AdapterResources::pcCard(ioBase));
        }
        names = rig.install();
    }
    // Advances one millisecond of virtual time after the start, so the work the start queued has
    // run before the test looks at the adapter.
    ndishost::AdapterId start(std::size_t i = 0) {
        const auto id = rig.start(names.at(i));
        rig.ndis().run(1000);
        return id;
    }
    PCARD card(std::size_t i = 0) const { return AdapterArray[i]; }
    // Returns an empty string both when the Parameters value is missing and when it is not text,
    // so a caller cannot tell those cases from an empty value.
    std::string keyword(const std::string& name, std::size_t i = 0) {
        RegValue v;
        if (!rig.ndis()
                 .registry()
                 .queryValue(Hive::LocalMachine, ndishost::parametersKey(names.at(i)), name, v)
                 .ok() ||
            v.text() == nullptr) {
            return {};
        }
        return *v.text();
    }
    sim::SocketServices::SocketView socket(std::size_t n) { return rig.services().socket(n); }
    // Changes the card's physical presence before notifying the services, so the callback finds
    // the card in the state the event reports. This helper always uses rig.adapter(0), whatever
    // socket is named; the two-adapter tests call cardChanged directly instead.
    void event(std::size_t socket, bool present) {
        present ? rig.adapter(0).insert() : rig.adapter(0).eject();
        rig.services().cardChanged(socket, present);
        rig.ndis().run(1000);
    }

    DriverRig rig;
    std::vector<std::string> names;
};

// Without card services the adapter never registers as a client. It holds no flags and is ready on
// its registry keywords alone.
TEST(CardServices, WithoutServicesTheAdapterRunsUnmanagedOnItsKeywords) {
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(0x300));
    const auto id = b.start(b.install().at(0));
    ASSERT_EQ(b.state(id), AdapterState::Running);
    PCARD card = AdapterArray[0];
    EXPECT_FALSE(card->CsManaged);
    EXPECT_EQ(card->CsFlags, 0u);
    EXPECT_TRUE(card->AdapterReady);
}

// The readiness gate asks for both attached bits and a card that answers:
// a managed adapter that never attached is not ready, removed or not.
TEST(CardServices, AManagedAdapterIsReadyOnlyWhenAttachedAndAnswering) {
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(0x300));
    const auto id = b.start(b.install().at(0));
    ASSERT_EQ(b.state(id), AdapterState::Running);
    PCARD card = AdapterArray[0];
    // Queries the link speed into a four-byte buffer and assembles the result little-endian. Both
    // not-ready states checked below answer 1.
    auto linkSpeed = [&] {
        std::uint32_t speed = 0;
        b.ndis().host().query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4),
                              [&](const ndishost::RequestResult& r) {
                                  speed = r.buffer[0] | (r.buffer[1] << 8) | (r.buffer[2] << 16) |
                                          (static_cast<std::uint32_t>(r.buffer[3]) << 24);
                              });
        b.ndis().run(1000);
        return speed;
    };
    // Forces managed state on an adapter that started without services. This exercises
    // CardServicesNotReady without a real attach.
    card->CsManaged = TRUE;
    card->CsRemoved = FALSE;
    card->CsFlags = CS_FLAG_MANAGED;
    EXPECT_TRUE(CardServicesNotReady(card));
    EXPECT_EQ(linkSpeed(), 1u);
    card->CsFlags = CS_FLAG_MANAGED | CS_FLAG_ATTACHED2;  // one attached bit is not enough
    EXPECT_TRUE(CardServicesNotReady(card));
    card->CsFlags = CS_FLAG_MANAGED | kAttached;
    EXPECT_FALSE(CardServicesNotReady(card));
    b.adapter(0).eject();
    EXPECT_TRUE(CardServicesNotReady(card));
    EXPECT_EQ(linkSpeed(), 1u);
    // Puts the fields back to the unmanaged values the start left, before the rig is torn down.
    card->CsManaged = FALSE;
    card->CsFlags = 0;
}

TEST(CardServices, ACardInSocketOneAttachesThereAndWritesItsAddress) {
    ServicesRig r(CardServicesKind::Softex);
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    PCARD card = r.card();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->CsManaged);
    // A successful attach holds every flag in kAllHeld.
    EXPECT_EQ(card->CsFlags, kAllHeld);
    EXPECT_EQ(card->CsSocket, 1);
    EXPECT_FALSE(card->CsRemoved);
    EXPECT_TRUE(SoftexCardReady(card));
    EXPECT_TRUE(card->AdapterReady);
    // Without a NetworkAddress keyword: status 1 for each socket before its
    // attach, then 0x40 and the network device for the one that attached.
    EXPECT_EQ(r.socket(0).cardStatus, (Statuses{1}));
    // Socket 0 gets only the status 1 it was sent before the attach; socket 1 also gets 0x40 and
    // the network device.
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1, 0x40}));
    EXPECT_EQ(r.socket(1).networkModel, "RM7300");
    EXPECT_EQ(r.socket(1).ioBase, 0x300);
    EXPECT_EQ(r.socket(1).ioPorts, 65);
    EXPECT_EQ(r.socket(1).irq, 5);
    EXPECT_EQ(r.socket(1).configIndex, 5);
    EXPECT_EQ(r.socket(1).vcc, 50);
    EXPECT_FALSE(r.socket(0).ioBase);
    // The attach writes the card's address into the NetworkAddress keyword. The next start reads
    // it there.
    EXPECT_EQ(r.keyword("NetworkAddress"), "001d7a4c3001");

    // The next start finds the address configured: no status 1 any more.
    r.rig.ndis().host().halt(0);
    // The halt gives back the window, the interrupt and the configuration, and leaves no
    // registered client.
    EXPECT_FALSE(r.socket(1).ioBase);
    EXPECT_FALSE(r.socket(1).irq);
    EXPECT_FALSE(r.socket(1).configIndex);
    EXPECT_TRUE(r.rig.services().clients().empty());
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    EXPECT_EQ(r.socket(0).cardStatus, (Statuses{1}));
    // On the second start the keyword is already set. Neither socket gets a new status 1, and
    // socket 1 only gains a second 0x40.
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1, 0x40, 0x40}));
}

TEST(CardServices, TheWindowIsSoughtFromTheIoBaseBelow0x7FF) {
    struct Case {
        std::uint32_t ioBase;
        bool attaches;
        std::uint16_t window;
    };
    // With a base of 0x7F0 the window opens at that base. With 0x800 no window is found, the
    // attach fails, and the adapter still runs unready.
    for (const Case& c : {Case{0x7F0, true, 0x7F0}, Case{0x800, false, 0}}) {
        SCOPED_TRACE(c.ioBase);
        ServicesRig r(CardServicesKind::Softex);
        // The keyword overrides the 0x300 the card was plugged at.
        r.rig.setKeyword(r.names[0], "IoBaseAddress", RegValue::dword(c.ioBase));
        ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
        EXPECT_EQ(SoftexCardReady(r.card()), c.attaches);
        // value_or(0) makes an absent window compare equal to the expected 0.
        EXPECT_EQ(r.socket(1).ioBase.value_or(0), c.window);
        if (!c.attaches) {
            // A failed attach gives back what it took and leaves the adapter
            // removed, holding no port range.
            EXPECT_TRUE(r.card()->CsRemoved);
            EXPECT_EQ(r.card()->CsFlags, CS_FLAG_MANAGED);
            EXPECT_FALSE(r.card()->PortsRegistered);
            EXPECT_FALSE(r.socket(1).irq);
        }
    }
}

// InterruptNumber 0 lets the services pick the line. The driver then takes the granted line as its
// own InterruptNumber.
TEST(CardServices, InterruptZeroTakesAnyLineAndNdisRegistersIt) {
    ServicesRig r(CardServicesKind::Softex);
    r.rig.setKeyword(r.names[0], "InterruptNumber", RegValue::dword(0));
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    EXPECT_EQ(r.socket(1).irq, 3);  // the lowest line that is not the system board's
    EXPECT_EQ(r.card()->InterruptNumber, 3u);
    EXPECT_TRUE(r.card()->AdapterReady);
}

TEST(CardServices, AnotherVendorsServicesRegisterButRefuseTheAvailableRange) {
    ServicesRig r(CardServicesKind::Other);
    // A base of 0 asks the services for any available range. These services accept the
    // registration but grant no window, so the adapter stays managed and unready.
    r.rig.setKeyword(r.names[0], "IoBaseAddress", RegValue::dword(0));
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    EXPECT_TRUE(r.card()->CsManaged);
    EXPECT_FALSE(SoftexCardReady(r.card()));
    EXPECT_FALSE(r.socket(1).ioBase);
    EXPECT_TRUE(r.socket(1).cardStatus.empty());  // reports are Softex's only
}

TEST(CardServices, AnAttachFailingAtEachStepGivesBackItsGrants) {
    using Refuse = sim::SocketServices::Refuse;
    // Each pass refuses one request: either the interrupt, after the window was granted, or the
    // configuration, after both window and interrupt were granted.
    for (Refuse refuse : {Refuse::Irq, Refuse::Configuration}) {
        SCOPED_TRACE(static_cast<int>(refuse));
        ServicesRig r(CardServicesKind::Softex);
        ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
        // Removes the card first, so the next insertion drives a fresh attach that meets the
        // refusal.
        r.event(1, false);
        r.rig.services().refuseNext(refuse);
        r.event(1, true);
        EXPECT_FALSE(SoftexCardReady(r.card()));
        EXPECT_TRUE(r.card()->CsRemoved);
        EXPECT_EQ(r.card()->CsFlags, CS_FLAG_MANAGED);
        EXPECT_FALSE(r.card()->PortsRegistered);
        // The failed attach also clears the socket's entry in the table.
        EXPECT_EQ(PcmciaInfo->SocketTable[1], nullptr);
        EXPECT_FALSE(r.socket(1).ioBase);
        EXPECT_FALSE(r.socket(1).irq);
        EXPECT_FALSE(r.socket(1).configIndex);
        // The next insertion attaches.
        r.event(1, false);
        r.event(1, true);
        EXPECT_TRUE(SoftexCardReady(r.card()));
        EXPECT_EQ(r.socket(1).ioBase, 0x300);
    }
}

TEST(CardServices, RemovalInsertionAndSuspendReleaseAndAttachAgain) {
    ServicesRig r(CardServicesKind::Softex);
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    r.event(1, false);
    PCARD card = r.card();
    EXPECT_FALSE(SoftexCardReady(card));
    EXPECT_TRUE(card->CsRemoved);
    EXPECT_EQ(card->CsFlags, CS_FLAG_MANAGED);
    EXPECT_FALSE(r.socket(1).ioBase);
    EXPECT_FALSE(r.socket(1).irq);
    EXPECT_FALSE(r.socket(1).configIndex);
    EXPECT_EQ(PcmciaInfo->SocketTable[1], nullptr);
    // Twice in and out: every attach asks for the same 65 ports at the same
    // base and interrupt.
    for (int round = 0; round < 2; ++round) {
        r.event(1, true);
        EXPECT_TRUE(SoftexCardReady(card));
        EXPECT_EQ(r.socket(1).ioBase, 0x300);
        EXPECT_EQ(r.socket(1).ioPorts, 65);
        EXPECT_EQ(r.socket(1).irq, 5);
        // Suspend releases the adapter like a removal. Resume attaches it again without any card
        // event.
        r.rig.services().suspend();
        r.rig.ndis().run(1000);
        EXPECT_FALSE(SoftexCardReady(card));
        EXPECT_FALSE(r.socket(1).ioBase);
        r.rig.services().resume();
        r.rig.ndis().run(1000);
        EXPECT_TRUE(SoftexCardReady(card));
        r.event(1, false);
    }
}

// Sends an insertion while the card is present and already attached. The unchanged status list
// shows that no second attach ran.
TEST(CardServices, InsertionForAnAttachedSocketIsIgnored) {
    ServicesRig r(CardServicesKind::Softex);
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    const Statuses before = r.socket(1).cardStatus;
    r.rig.services().cardChanged(1, true);
    r.rig.ndis().run(1000);
    EXPECT_EQ(r.socket(1).cardStatus, before);
    EXPECT_TRUE(SoftexCardReady(r.card()));
}

TEST(CardServices, NoCardAtStartThenAnInsertionAttaches) {
    ServicesRig r(CardServicesKind::Softex);
    // The card is out when the adapter starts. The status 1 is still reported, and the attach
    // waits for the insertion.
    r.rig.adapter(0).eject();
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    EXPECT_FALSE(SoftexCardReady(r.card()));
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1}));
    r.event(1, true);
    EXPECT_TRUE(SoftexCardReady(r.card()));
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1, 0x40}));
}

TEST(CardServices, ACardWithAForeignAddressReportsStatusOneAndNoDevice) {
    ServicesRig r(CardServicesKind::Softex);
    r.rig.setKeyword(r.names[0], "NetworkAddress", RegValue::sz("020000000001"));
    r.rig.adapter(0).eject();
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    r.event(1, true);
    EXPECT_TRUE(SoftexCardReady(r.card()));
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1}));
    EXPECT_FALSE(r.socket(1).networkModel);
}

TEST(CardServices, TwoManagedAdaptersEachKeepTheirOwnClientAndSocket) {
    ServicesRig r(CardServicesKind::Softex, {0, 1});
    r.rig.setKeyword(r.names[1], "IoBaseAddress", RegValue::dword(0x380));
    r.rig.setKeyword(r.names[1], "InterruptNumber", RegValue::dword(7));
    ASSERT_EQ(r.rig.state(r.start(0)), AdapterState::Running);
    // Prints the host log if the second start fails.
    ASSERT_EQ(r.rig.state(r.start(1)), AdapterState::Running)
        << ::testing::PrintToString(r.rig.ndis().hostLog());
    PCARD first = r.card(0);
    PCARD second = r.card(1);
    ASSERT_NE(first->CsClientHandle, second->CsClientHandle);
    EXPECT_EQ(first->CsSocket, 0);
    EXPECT_EQ(second->CsSocket, 1);

    // The second (the most recent registration) halts; the first goes on
    // with its own handle and the shared connection.
    r.rig.ndis().host().halt(1);
    // Halting the second adapter releases only socket 1 and clears its table entry.
    EXPECT_FALSE(r.socket(1).ioBase);
    EXPECT_EQ(PcmciaInfo->SocketTable[1], nullptr);
    // The first adapter's removal is still handled through its own client handle. The shared
    // connection stays open because that client remains registered.
    r.rig.adapter(0).eject();
    r.rig.services().cardChanged(0, false);
    r.rig.ndis().run(1000);
    EXPECT_FALSE(r.socket(0).ioBase);
    EXPECT_FALSE(r.socket(0).irq);
    EXPECT_FALSE(SoftexCardReady(first));
    EXPECT_NE(PcmciaInfo->Connection, nullptr);
}

TEST(CardServices, RemovalFindsAnAdapterListedBehindAHaltedOne) {
    ServicesRig r(CardServicesKind::Softex, {0, 1});
    r.rig.setKeyword(r.names[1], "IoBaseAddress", RegValue::dword(0x380));
    r.rig.setKeyword(r.names[1], "InterruptNumber", RegValue::dword(7));
    ASSERT_EQ(r.rig.state(r.start(0)), AdapterState::Running);
    ASSERT_EQ(r.rig.state(r.start(1)), AdapterState::Running);
    PCARD second = r.card(1);
    // Halting the adapter in slot 0 leaves an empty slot ahead of the second adapter. The removal
    // lookup must not stop at that empty slot.
    r.rig.ndis().host().halt(0);
    ASSERT_EQ(AdapterArray[0], nullptr);
    r.rig.adapter(1).eject();
    r.rig.services().cardChanged(1, false);
    r.rig.ndis().run(1000);
    EXPECT_FALSE(SoftexCardReady(second));
    EXPECT_FALSE(r.socket(1).ioBase);
    // Suspend finds it too, and the insertion attaches it again.
    r.rig.adapter(1).insert();
    r.rig.services().cardChanged(1, true);
    r.rig.ndis().run(1000);
    EXPECT_TRUE(SoftexCardReady(second));
    r.rig.services().suspend();
    r.rig.ndis().run(1000);
    EXPECT_FALSE(SoftexCardReady(second));
    EXPECT_FALSE(r.socket(1).ioBase);
}

TEST(CardServices, EventsForSocketsOutsideTheTableAreIgnoredWithSuccess) {
    ServicesRig r(CardServicesKind::Softex);
    ASSERT_EQ(r.rig.state(r.start()), AdapterState::Running);
    // Sockets 2 and 0x100 lie outside the table. Each removal and insertion for them must return a
    // zero Event and must leave the attached adapter on socket 1 untouched.
    for (std::uint16_t socket : {std::uint16_t{2}, std::uint16_t{0x100}}) {
        for (std::uint16_t code :
             {cardservices::CS_EVENT_CARD_REMOVAL, cardservices::CS_EVENT_CARD_INSERTION}) {
            cardservices::tagCallBackArgs args;
            args.Socket = socket;
            args.Event = code;
            Softex_CallBack(&args);
            EXPECT_EQ(args.Event, 0u);
        }
    }
    EXPECT_TRUE(SoftexCardReady(r.card()));
    EXPECT_EQ(r.socket(1).cardStatus, (Statuses{1, 0x40}));
}

TEST(CardServices, ClientInfoWritesOnlyWhatMaxLenHolds) {
    struct Case {
        std::uint16_t maxLen;
        std::size_t written;  // bytes from the start that may change
    };
    for (const Case& c : {Case{10, 10}, Case{26, 20}, Case{27, 27}, Case{47, 27}, Case{256, 48}}) {
        SCOPED_TRACE(c.maxLen);
        std::vector<UCHAR> record(300, 0xEE);
        // The size limit is stored little-endian in the record's first two bytes, and also passed
        // as BufferSize.
        record[0] = static_cast<UCHAR>(c.maxLen & 0xFF);
        record[1] = static_cast<UCHAR>(c.maxLen >> 8);
        cardservices::tagCallBackArgs args;
        args.Buffer = record.data();
        args.BufferSize = c.maxLen;
        args.Event = cardservices::CS_EVENT_CLIENT_INFO;
        Softex_CallBack(&args);
        EXPECT_EQ(args.Event, 0u);
        for (std::size_t i = c.written; i < record.size(); ++i) {
            ASSERT_EQ(record[i], 0xEE) << "byte " << i;
        }
        // The full length of 48 is reported even when the buffer holds less, down to the 10-byte
        // case.
        EXPECT_EQ(record[2] | (record[3] << 8), 48);      // InfoLen
        EXPECT_EQ(record[4] | (record[5] << 8), 0x001C);  // Attributes
        EXPECT_EQ(record[8] | (record[9] << 8), 0x0500);  // CSLevel
        // The name is checked only when all 27 bytes up to its terminator fit.
        if (c.maxLen >= 27) {
            EXPECT_STREQ(reinterpret_cast<const char*>(&record[20]), "RMX200");
        }
        if (c.maxLen >= 48) {
            EXPECT_STREQ(reinterpret_cast<const char*>(&record[27]), "Copyright (c) Corvex");
        }
    }
}

}  // namespace
}  // namespace corvex::driver::testing
