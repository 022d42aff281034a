// The event engine against a simulated adapter on virtual time: link
// indications and the damper, ad hoc media state, link speed, a pulled card,
// resets and the command watchdog.
#include <gtest/gtest.h>

#include <vector>

#include "contract/records.h"
#include "contract/requests.h"
#include "driver/hw/bap.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/interrupt.h"
#include "driver/ndis/link.h"
#include "driver/ndis/send_queue.h"
#include "driver/testing/frame_rig.h"

namespace corvex::driver::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Two access points. Associating with kApB while the link is up on kApA is a roam.
constexpr sim::MacAddress kApA{0x00, 0x40, 0x96, 0x00, 0x00, 0x0A};
constexpr sim::MacAddress kApB{0x00, 0x40, 0x96, 0x00, 0x00, 0x0B};
constexpr NDIS_STATUS UP = NDIS_STATUS_MEDIA_CONNECT;
constexpr NDIS_STATUS DOWN = NDIS_STATUS_MEDIA_DISCONNECT;
// The virtual clock counts µs, so one second is 1,000,000.
constexpr Micros kSecond = 1'000'000;

// A 60-byte frame filled with `tag`. Setting the first byte to 0x02 makes the destination unicast.
Bytes Frame(std::uint8_t tag) {
    Bytes f(60, tag);
    f[0] = 0x02;  // a unicast destination
    return f;
}

class Events : public ::testing::Test {
  protected:
    // Builds a fresh FrameRig with the extra keywords. ASSERT failures here end only this helper,
    // not the calling test.
    void start(std::vector<std::pair<std::string, RegValue>> keywords = {}) {
        b = std::make_unique<FrameRig>(keywords);
        ASSERT_TRUE(b->running()) << ::testing::PrintToString(b->ndis().hostLog());
        card = b->card();
        ASSERT_NE(card, nullptr);
    }
    // Associates with `ap` and lets the link settle.
    void associate(const sim::MacAddress& ap) {
        b->radio().setLink(true, ap);
        b->run(10'000);
    }
    // With the radio holding every transmission: three frames go to the
    // adapter, and `queued` more wait in the driver's send queue, their
    // completions noted in `done`.
    void fillTheQueue(std::uint8_t queued) {
        b->radio().holdTransmits = true;
        for (std::uint8_t i = 0; i < 3; ++i) {
            // An ASSERT inside this void helper returns only from the helper, which is why its
            // callers check HasFatalFailure afterwards.
            ASSERT_EQ(b->ndis().send(b->id(), Frame(i)), NDIS_STATUS_SUCCESS);
            b->run(5'000);
        }
        for (std::uint8_t i = 3; i < 3 + queued; ++i) {
            // Frames sent through the host get completion callbacks; each status is appended to
            // `done` when the driver completes it.
            b->host().send(b->id(), Frame(i), [this](NDIS_STATUS s) { done.push_back(s); });
        }
        b->run(5'000);
    }
    // Declared before the rig: callbacks the rig still holds at its halt
    // may reach them.
    std::vector<NDIS_STATUS> done;
    // Filled by the tap lambdas below: command-port writes and the times of watchdog kicks.
    std::vector<std::uint32_t> commands;
    std::vector<Micros> kicks;
    std::unique_ptr<FrameRig> b;
    PCARD card = nullptr;
};

TEST_F(Events, AssociatingAndRoamingIndicateDisconnectThenConnect) {
    start();
    EXPECT_EQ(card->LastMediaStatus, DOWN);
    associate(kApA);
    EXPECT_EQ(card->LinkFlag, 0x20);
    EXPECT_EQ(0, std::memcmp(card->LastBssid, kApA.data(), 6));
    EXPECT_EQ(b->media().back(), UP);
    // Clears recorded indications, so the next check sees only the roam's.
    b->ndis().clearRecorded();

    // Another access point while the link bit stays set: a roam.
    associate(kApB);
    // A roam indicates disconnect then connect, and LastMediaStatus ends UP.
    EXPECT_EQ(b->media(), (std::vector<NDIS_STATUS>{DOWN, UP}));
    EXPECT_EQ(0, std::memcmp(card->LastBssid, kApB.data(), 6));
    EXPECT_EQ(card->LastMediaStatus, UP);

    // A link event that changes nothing indicates nothing.
    b->ndis().clearRecorded();
    associate(kApB);
    EXPECT_TRUE(b->media().empty());
}

TEST_F(Events, AShortLossWithinTheDamperIndicatesNothing) {
    start();
    associate(kApA);
    b->ndis().clearRecorded();

    // A 4 s loss is shorter than the default damper of 10 (see the DamperDefault keyword case).
    // LinkFlag drops at once, but the media stays connected.
    b->radio().setLink(false);
    b->run(4 * kSecond);
    EXPECT_EQ(card->LinkFlag, 0);
    EXPECT_TRUE(MediaConnected(card));
    associate(kApA);
    // Another 20 s with nothing indicated shows that the reassociation cancelled the pending
    // disconnect, rather than only delaying it.
    b->run(20 * kSecond);
    EXPECT_TRUE(b->media().empty());
    EXPECT_TRUE(MediaConnected(card));
    EXPECT_EQ(card->LastMediaStatus, UP);
}

TEST_F(Events, ALongLossIsIndicatedAtTheTenthTick) {
    start();
    associate(kApA);
    b->ndis().clearRecorded();

    b->radio().setLink(false);
    b->run(10'000);
    // `lost` is taken after the loss has reached the driver. The indication must land in (lost + 9
    // s, lost + 10 s], which is the tenth one-second tick of the damper's count of 10.
    const Micros lost = b->clock().now();
    b->run(11 * kSecond);
    ASSERT_EQ(b->media(), std::vector<NDIS_STATUS>{DOWN});
    const Micros at = b->ndis().statusIndications().back().at;
    EXPECT_GT(at, lost + 9 * kSecond);
    EXPECT_LE(at, lost + 10 * kSecond);
    EXPECT_FALSE(MediaConnected(card));
    EXPECT_EQ(card->LastMediaStatus, DOWN);

    // Back on the same access point after the indication: connect again.
    b->ndis().clearRecorded();
    associate(kApA);
    EXPECT_EQ(b->media().back(), UP);
    EXPECT_TRUE(MediaConnected(card));
}

TEST_F(Events, WithoutADamperALossIsIndicatedAtOnce) {
    // Damper 0 indicates the disconnect within the 10 ms run and clears MediaConnected.
    start({{"MediaDisconnectDamper", RegValue::dword(0)}});
    EXPECT_EQ(card->Damper, 0u);
    associate(kApA);
    b->ndis().clearRecorded();
    b->radio().setLink(false);
    b->run(10'000);
    EXPECT_EQ(b->media(), std::vector<NDIS_STATUS>{DOWN});
    EXPECT_FALSE(MediaConnected(card));
}

TEST_F(Events, AdHocReportsConnectedWhileIndicationsFollowTheLink) {
    start({{"InfrastructureMode", RegValue::dword(0)}});
    // InfrastructureMode 0 clears the infrastructure flag in the configuration the radio received.
    EXPECT_FALSE(b->radio().config().infrastructure);
    EXPECT_TRUE(MediaConnected(card));
    associate(kApA);
    EXPECT_EQ(b->media().back(), UP);
    b->ndis().clearRecorded();
    b->radio().setLink(false);
    b->run(12 * kSecond);
    EXPECT_EQ(b->media(), std::vector<NDIS_STATUS>{DOWN});
    // In ad hoc mode MediaConnected stays true even after DOWN has been indicated.
    EXPECT_TRUE(MediaConnected(card));
}

TEST_F(Events, LinkSpeedFollowsTheRateAndKeepsItsValueWhenUnreadable) {
    start();
    // The third argument is the rate in 500 kb/s units. LinkSpeed is in 100 b/s units, so it is
    // rate × 5000: 22 gives 110,000 (11 Mb/s) and 2 gives 10,000.
    b->radio().setLink(true, kApA, 22);
    b->run(10'000);
    UpdateLinkSpeed(card);
    EXPECT_EQ(card->LinkSpeed, 110'000u);
    b->radio().setLink(true, kApA, 2);
    b->run(10'000);
    UpdateLinkSpeed(card);
    EXPECT_EQ(card->LinkSpeed, 10'000u);

    // Both faults on the status record make its reads fail. UpdateLinkSpeed then keeps the last
    // value, 10,000, even though the radio now runs at 22.
    b->adapter().setFault(sim::Fault::RecordReadFails, {rid::kStatus, 0});
    b->adapter().setFault(sim::Fault::RecordReadFails, {rid::kStatus, 1});
    b->radio().setLink(true, kApA, 22);
    b->run(5 * kSecond);
    UpdateLinkSpeed(card);
    EXPECT_EQ(card->LinkSpeed, 10'000u);
}

TEST_F(Events, APulledCardIsNotClaimedAndItsQueueCompletesAtTheNextTick) {
    start();
    fillTheQueue(2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(done.empty());

    // With the card gone, the ISR called directly neither claims the interrupt nor queues a DPC.
    b->adapter().eject();
    BOOLEAN ours = TRUE;
    BOOLEAN queue = TRUE;
    cbIsr(&ours, &queue, card);
    EXPECT_FALSE(ours);
    EXPECT_FALSE(queue);

    // Just over one second later, the card timer's tick completes both queued sends with success.
    b->run(kSecond + 10'000);
    EXPECT_EQ(done, std::vector<NDIS_STATUS>(2, NDIS_STATUS_SUCCESS));
    EXPECT_TRUE(SendQueueEmpty(card));
}

TEST_F(Events, ResetOfAReadyAdapterOnlyCompletesTheQueue) {
    start();
    fillTheQueue(3);
    ASSERT_FALSE(HasFatalFailure());
    // Records every command written during the reset; a ready adapter must get none.
    b->tap().onWrite16 = [&](std::uint32_t port, std::uint16_t v) {
        if (port == FrameRig::kIoBase + X200_COMMAND) {
            commands.push_back(v);
        }
    };
    const Micros before = b->clock().now();
    EXPECT_EQ(b->ndis().reset(b->id()), NDIS_STATUS_SUCCESS);
    // The reset returns within 10 ms because nothing is brought up.
    EXPECT_LT(b->clock().now() - before, 10'000u);
    EXPECT_EQ(done, std::vector<NDIS_STATUS>(3, NDIS_STATUS_SUCCESS));
    EXPECT_TRUE(SendQueueEmpty(card));
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(card->AdapterReady);
    // The three buffers handed to the held radio stay out of the free ring.
    EXPECT_TRUE(FidRingEmpty(card));  // the buffers in flight stay in flight
}

TEST_F(Events, ResetOfAPresentAdapterNotReadyCompletesTheQueueAndBringsItUp) {
    start();
    fillTheQueue(2);
    ASSERT_FALSE(HasFatalFailure());
    // Marking the adapter not ready makes the reset do a full bring-up. The free ring refills to
    // kTransmitBuffers and the normal mask is written again.
    card->AdapterReady = FALSE;
    card->TransmitEnabled = FALSE;

    EXPECT_EQ(b->ndis().reset(b->id()), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(done, std::vector<NDIS_STATUS>(2, NDIS_STATUS_SUCCESS));
    EXPECT_TRUE(card->AdapterReady);
    EXPECT_TRUE(card->TransmitEnabled);
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
    EXPECT_EQ(b->adapter().peekRegister(X200_INTEN), kNormalIntMask);

    // It sends again.
    b->radio().holdTransmits = false;
    const std::size_t before = b->radio().sent.size();
    ASSERT_EQ(b->ndis().send(b->id(), Frame(9)), NDIS_STATUS_SUCCESS);
    b->run(10'000);
    EXPECT_EQ(b->radio().sent.size(), before + 1);
}

TEST_F(Events, EjectAndInsertStopAndRestartTheAdapter) {
    start();
    b->adapter().eject();
    b->host().cardRemoved(b->id());
    b->run(10'000);
    EXPECT_FALSE(card->AdapterReady);
    EXPECT_FALSE(card->TransmitEnabled);
    // With the card removed, a send still returns success, but nothing reaches the radio.
    EXPECT_EQ(b->ndis().send(b->id(), Frame(1)), NDIS_STATUS_SUCCESS);  // dropped
    EXPECT_TRUE(b->radio().sent.empty());

    b->adapter().insert();
    b->host().cardInserted(b->id());
    // Five seconds allow the bring-up that follows the insertion.
    b->run(5 * kSecond);
    EXPECT_TRUE(card->AdapterReady);
    ASSERT_EQ(b->ndis().send(b->id(), Frame(2)), NDIS_STATUS_SUCCESS);
    b->run(10'000);
    ASSERT_EQ(b->radio().sent.size(), 1u);
    EXPECT_EQ(b->radio().sent[0], Frame(2));
}

TEST_F(Events, AnUnansweredCommandIsKickedAtTheFifthTick) {
    start();
    b->run(10'000);
    b->tap().onWrite16 = [&](std::uint32_t port, std::uint16_t v) {
        if (port == FrameRig::kIoBase + X200_COMMAND && v == CMD_WATCHDOG) {
            kicks.push_back(b->clock().now());
        }
    };
    // As after a parameterless command whose completion never came.
    card->CmdWatchdog = 1;
    const Micros armed = b->clock().now();
    b->run(4 * kSecond);
    EXPECT_TRUE(kicks.empty());
    EXPECT_EQ(card->CmdWatchdog, 5u);
    b->run(kSecond);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_GT(kicks[0], armed + 4 * kSecond);
    EXPECT_EQ(card->CmdWatchdog, 0u);
    EXPECT_EQ(card->LastCommand, 1);
    // Once cleared, the watchdog stays quiet: no further kick comes in ten more seconds.
    b->run(10 * kSecond);
    EXPECT_EQ(kicks.size(), 1u);
}

// One lost completion of a record command: the write's select never
// completes, so the command interface stays taken and the re-enable around
// the write fails. The card timer's watchdog kicks the command, the hang check
// asks for a reset, and the reset handler brings the adapter up: it sends
// again, with no eject.
TEST_F(Events, ALostRecordCompletionIsRecoveredWithoutEject) {
    start();
    std::vector<std::uint8_t> aps;
    {
        // Reads the current AP list so it can be written back unchanged; only the hung command
        // affects the outcome.
        auto r = b->ndis().query(b->id(), oid::kReadApList, Bytes(rid_size::kApList));
        ASSERT_EQ(r.bytesDone, rid_size::kApList);
        aps = r.buffer;
    }
    b->adapter().setFault(sim::Fault::CommandNeverCompletes, {CMD_RID_READ, 0});
    auto r = b->ndis().query(b->id(), oid::kWriteApList, aps);
    // bytesDone carries kFailed as a signed value, so it is compared after the cast.
    EXPECT_EQ(static_cast<std::int32_t>(r.bytesDone), private_result::kFailed);
    // The faults are cleared so the recovery can complete, but the failed write has already left
    // the MAC disabled.
    b->adapter().clearFaults();
    EXPECT_FALSE(b->adapter().macEnabled()) << "the write left the MAC disabled";

    // Ten seconds give the watchdog, the hang check and the reset time to run in turn.
    b->run(10 * kSecond);
    EXPECT_TRUE(b->adapter().macEnabled());
    EXPECT_TRUE(card->AdapterReady);
    EXPECT_FALSE(card->BringUpNeeded);
    ASSERT_EQ(b->ndis().send(b->id(), Frame(7)), NDIS_STATUS_SUCCESS);
    b->run(10'000);
    ASSERT_EQ(b->radio().sent.size(), 1u);
    EXPECT_EQ(b->radio().sent[0], Frame(7));
    EXPECT_EQ(b->ndis().query(b->id(), oid::kReadApList, Bytes(rid_size::kApList)).bytesDone,
              rid_size::kApList);
}

TEST_F(Events, TheIsrClaimsOnlyTheAdaptersEvents) {
    start();
    b->run(10'000);
    BOOLEAN ours = TRUE;
    BOOLEAN queue = TRUE;
    // With nothing pending, the ISR leaves the interrupt mask as it was and does not set
    // InterruptCaptured.
    cbIsr(&ours, &queue, card);  // nothing pending
    EXPECT_FALSE(ours);
    EXPECT_FALSE(queue);
    EXPECT_EQ(b->adapter().peekRegister(X200_INTEN), kNormalIntMask);
    EXPECT_FALSE(card->InterruptCaptured);
}

}  // namespace
}  // namespace corvex::driver::testing
