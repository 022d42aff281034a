// The transmit and receive path against a simulated adapter on virtual time:
// padding, the send queue and its limits, the receive filter, length words,
// lookahead and transfer data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/hw/bap.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/receive.h"
#include "driver/ndis/send.h"
#include "driver/ndis/send_queue.h"
#include "driver/testing/frame_rig.h"

namespace corvex::driver::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// kGroup and kOtherGroup have the group bit set in the first octet, while kStranger and kPeer have
// it clear, which makes them unicast addresses that are not the card's.
constexpr Mac kGroup{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
constexpr Mac kOtherGroup{0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};
constexpr Mac kStranger{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr Mac kPeer{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The payload bytes count up from fill and wrap at 256, so the frame is 14 + payload bytes; for
// example, payload 0 gives a bare 14-byte header with type 0x0800.
Bytes Frame(const Mac& to, const Mac& from, std::size_t payload, std::uint8_t fill = 0x5A) {
    Bytes f(to.begin(), to.end());
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(0x08);
    f.push_back(0x00);
    for (std::size_t i = 0; i < payload; ++i) {
        f.push_back(static_cast<std::uint8_t>(fill + i));
    }
    return f;
}

// Copies the card's current station address so tests can send from it or address frames to it.
Mac Own(const _CARD* card) {
    Mac m;
    std::memcpy(m.data(), card->CurrentAddress, 6);
    return m;
}

class Frames : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test before its body runs and prints the host log when the
        // rig did not start.
        ASSERT_TRUE(b.running()) << ::testing::PrintToString(b.ndis().hostLog());
        card = b.card();
        ASSERT_NE(card, nullptr);
    }
    // Members are destroyed in reverse order, so b goes before done.
    std::vector<NDIS_STATUS> done;  // outlives the rig
    FrameRig b;
    PCARD card = nullptr;
};

TEST_F(Frames, AShortPacketGoesOutAsSixtyBytesPaddedWithZeros) {
    // A full-size frame first, so stale bytes would show in the padding.
    ASSERT_EQ(b.ndis().send(b.id(), Bytes(1514, 0xAB)), NDIS_STATUS_SUCCESS);
    // Virtual time advances so the full-size transmit finishes before the short frame is sent.
    b.run(10'000);
    const Bytes shortFrame = Frame(kPeer, Own(card), 0);  // 14 bytes
    ASSERT_EQ(b.ndis().send(b.id(), shortFrame), NDIS_STATUS_SUCCESS);
    b.run(10'000);

    ASSERT_EQ(b.radio().sent.size(), 2u);
    EXPECT_EQ(b.radio().sent[0], Bytes(1514, 0xAB));
    const Bytes& out = b.radio().sent[1];
    ASSERT_EQ(out.size(), kMinFrameBytes);
    EXPECT_TRUE(std::equal(shortFrame.begin(), shortFrame.end(), out.begin()));
    // The header occupies the first 14 bytes, and every byte after it up to kMinFrameBytes must be
    // zero rather than the 0xAB left by the first frame.
    EXPECT_TRUE(std::all_of(out.begin() + 14, out.end(), [](std::uint8_t v) { return v == 0; }));
    // Every transmit buffer is back in the ring once both frames are out.
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
}

TEST_F(Frames, OddAndFullSizePacketsKeepTheirLength) {
    // The sizes cover an odd length above the minimum (61) up to the 1514 maximum, and each frame
    // uses its size as the fill seed so the payloads differ (1000 wraps to 232).
    for (std::size_t size : {61u, 1000u, 1513u, 1514u}) {
        const Bytes f = Frame(kPeer, Own(card), size - 14, static_cast<std::uint8_t>(size));
        ASSERT_EQ(b.ndis().send(b.id(), f), NDIS_STATUS_SUCCESS) << size;
        b.run(10'000);
        ASSERT_FALSE(b.radio().sent.empty());
        EXPECT_EQ(b.radio().sent.back(), f) << size;
    }
}

TEST_F(Frames, AnEmptyPacketIsCompletedWithoutTouchingTheAdapter) {
    std::vector<std::uint32_t> writes;
    // Records each 16-bit port write made during the empty send, and the hook is cleared before
    // time runs so that later writes are not recorded.
    b.tap().onWrite16 = [&](std::uint32_t port, std::uint16_t) { writes.push_back(port); };
    EXPECT_EQ(b.ndis().send(b.id(), Bytes{}), NDIS_STATUS_SUCCESS);
    b.tap().onWrite16 = nullptr;
    b.run(10'000);
    EXPECT_TRUE(b.radio().sent.empty());
    // Nothing but the deferred handler's own mask restore reached the ports.
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](std::uint32_t port) {
        return port == FrameRig::kIoBase + X200_COMMAND || port == FrameRig::kIoBase + X200_SELECT1;
    }));
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
}

TEST_F(Frames, APacketLongerThanTheLargestFrameIsRefused) {
    // The two buffers hold 14 + 1501 = 1515 bytes, one more than a 1514-byte full frame, and
    // neither buffer alone is over the limit.
    HandPacket big({Bytes(14, 1), Bytes(1501, 2)});
    // cbSend is called directly rather than through the host, so the test sees the refusal status
    // exactly as it is returned.
    EXPECT_EQ(cbSend(card, &big.packet, 0), NDIS_STATUS_INVALID_PACKET);
    EXPECT_TRUE(SendQueueEmpty(card));
    b.run(10'000);
    EXPECT_TRUE(b.radio().sent.empty());
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
}

TEST_F(Frames, ThreeInFlightAndThreeQueuedThenTheNextSendHasNoResources) {
    // With transmits held, the radio keeps all three buffers, which empties the fid ring.
    b.radio().holdTransmits = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(b.ndis().send(b.id(), Frame(kPeer, Own(card), 50, static_cast<std::uint8_t>(i))),
                  NDIS_STATUS_SUCCESS);
        b.run(5'000);
    }
    ASSERT_EQ(b.radio().sent.size(), 3u);
    ASSERT_TRUE(FidRingEmpty(card));

    for (int i = 3; i < 6; ++i) {
        // These sends go through the host with a completion callback because they are only queued
        // and complete later.
        b.host().send(b.id(), Frame(kPeer, Own(card), 50, static_cast<std::uint8_t>(i)),
                      [this](NDIS_STATUS s) { done.push_back(s); });
    }
    b.run(5'000);
    ASSERT_TRUE(SendQueueFull(card));
    EXPECT_TRUE(done.empty());

    // With the ring empty and three packets queued, one more packet finds neither a buffer nor
    // queue space.
    HandPacket fourth({Frame(kPeer, Own(card), 50, 9)});
    EXPECT_EQ(cbSend(card, &fourth.packet, 0), NDIS_STATUS_RESOURCES);
    EXPECT_TRUE(SendQueueFull(card));

    // As the adapter hands the buffers back, the queue drains in order.
    b.radio().holdTransmits = false;
    // The first payload byte, at offset 14, carries the send index, so sent[i][14] == i shows the
    // six frames left in order.
    b.radio().releaseTransmits();
    b.run(50'000);
    EXPECT_EQ(done, std::vector<NDIS_STATUS>(3, NDIS_STATUS_SUCCESS));
    ASSERT_EQ(b.radio().sent.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.radio().sent[i][14], static_cast<std::uint8_t>(i)) << i;
    }
    EXPECT_TRUE(SendQueueEmpty(card));
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
}

TEST_F(Frames, NothingGoesOutWhileTransmittingIsDisabled) {
    // Each flag is held only around its own send; both sends report success, yet nothing reaches
    // the radio and nothing is left queued.
    card->TransmitEnabled = FALSE;
    EXPECT_EQ(b.ndis().send(b.id(), Frame(kPeer, Own(card), 50)), NDIS_STATUS_SUCCESS);
    card->TransmitEnabled = TRUE;
    card->FirmwareUpdateMode = TRUE;
    EXPECT_EQ(b.ndis().send(b.id(), Frame(kPeer, Own(card), 50)), NDIS_STATUS_SUCCESS);
    card->FirmwareUpdateMode = FALSE;
    b.run(10'000);
    EXPECT_TRUE(b.radio().sent.empty());
    EXPECT_TRUE(SendQueueEmpty(card));
}

// ---- Receive filter ------------------------------------------------------------------------

enum class To { Own, Broadcast, Group, OtherGroup, Stranger };

// Each row gives a frame destination, the PacketFilter bits, whether the multicast list is filled,
// and whether the frame should reach the host.
struct FilterCase {
    const char* name;
    To to;
    ULONG filter;
    bool listGroup;  // kGroup on the multicast list
    bool accepted;
};

class ReceiveFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ReceiveFilter, DecidesOnTheDestination) {
    const FilterCase& c = GetParam();
    // Each case builds its own rig, since this parameterized suite does not use the Frames
    // fixture.
    FrameRig b;
    ASSERT_TRUE(b.running());
    PCARD card = b.card();
    card->PacketFilter = c.filter;
    if (c.listGroup) {
        // kGroup is placed second, so matching has to look past the first list entry.
        std::memcpy(card->MulticastList[0], kOtherGroup.data(), 6);
        std::memcpy(card->MulticastList[1], kGroup.data(), 6);
        card->MulticastCount = 2;
    }
    Mac to{};
    switch (c.to) {
        case To::Own:
            to = Own(card);
            break;
        case To::Broadcast:
            to = kBroadcast;
            break;
        case To::Group:
            to = kGroup;
            break;
        case To::OtherGroup:
            // This group address matches neither entry on the list.
            to = {0x01, 0x00, 0x5E, 0x7F, 0x00, 0x09};
            break;
        case To::Stranger:
            to = kStranger;
            break;
    }
    const Bytes f = Frame(to, kPeer, 100);
    b.radio().deliver(f);
    b.run(10'000);
    // RxCount goes up for each frame taken from the adapter, whether the filter accepts it or not.
    EXPECT_EQ(card->RxCount, 1u);
    if (c.accepted) {
        ASSERT_EQ(b.received().size(), 1u);
        EXPECT_EQ(b.received()[0], f);
    } else {
        EXPECT_TRUE(b.received().empty());
    }
    // Accepted or not, the event is acknowledged and the mask restored.
    EXPECT_EQ(b.adapter().peekRegister(X200_EVSTAT) & EV_RX, 0);
    EXPECT_EQ(b.adapter().peekRegister(X200_INTEN), kNormalIntMask);
}

constexpr ULONG DIR = NDIS_PACKET_TYPE_DIRECTED;
constexpr ULONG BC = NDIS_PACKET_TYPE_BROADCAST;
constexpr ULONG MC = NDIS_PACKET_TYPE_MULTICAST;
constexpr ULONG AMC = NDIS_PACKET_TYPE_ALL_MULTICAST;

// As the rows show, a frame to the card's own address passes even with filter 0, while a listed
// group address is dropped when neither MC nor AMC is set.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveFilter,
    ::testing::Values(FilterCase{"OwnWithNoFilter", To::Own, 0, false, true},
                      FilterCase{"OwnDirected", To::Own, DIR, false, true},
                      FilterCase{"BroadcastDirectedOnly", To::Broadcast, DIR, false, false},
                      FilterCase{"BroadcastWithBit", To::Broadcast, DIR | BC, false, true},
                      FilterCase{"GroupAllMulticastEmptyList", To::Group, AMC, false, true},
                      FilterCase{"GroupMulticastListed", To::Group, MC, true, true},
                      FilterCase{"GroupMulticastNotListed", To::OtherGroup, MC, true, false},
                      FilterCase{"GroupMulticastEmptyList", To::Group, MC, false, false},
                      FilterCase{"GroupDirectedBroadcast", To::Group, DIR | BC, true, false},
                      FilterCase{"StrangerDirected", To::Stranger, DIR | BC, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Length words, lookahead, transfer data ---------------------------------------------------

struct LengthCase {
    std::uint16_t word;
    bool accepted;
};

class LengthWord : public ::testing::TestWithParam<LengthCase> {};

// The two words read from the data port just before the header carry the length word, and the tap
// overwrites the second one.
TEST_P(LengthWord, OutsideOneToFifteenHundredDropsTheFrame) {
    const LengthCase c = GetParam();
    FrameRig b;
    ASSERT_TRUE(b.running());
    PCARD card = b.card();
    // The adapter writes 1502 for a full frame; the tap puts the case's word
    // in its place as the driver reads the two words before the header.
    b.tap().onReadString = [&](std::uint32_t port, std::uint16_t* words, std::size_t count) {
        if (port == FrameRig::kIoBase + X200_DATA0 && count == 2) {
            words[1] = c.word;
        }
    };
    const Bytes f = Frame(Own(card), kPeer, 1500);
    b.radio().deliver(f);
    b.run(10'000);
    EXPECT_EQ(card->RxCount, 1u);
    EXPECT_EQ(b.adapter().peekRegister(X200_EVSTAT) & EV_RX, 0);
    if (c.accepted) {
        ASSERT_EQ(b.received().size(), 1u);
        // The accepted length is 14 + word - 2: for 1502 it is the whole 1514-byte frame, and for
        // 3 it is the 14-byte header plus one payload byte.
        EXPECT_EQ(b.received()[0].size(), 14u + c.word - 2u);
        const Bytes expected(f.begin(), f.begin() + static_cast<long>(b.received()[0].size()));
        EXPECT_EQ(b.received()[0], expected);
    } else {
        EXPECT_TRUE(b.received().empty());
        // A dropped frame leaves RxLength at zero.
        EXPECT_EQ(card->RxLength, 0u);
    }
}

// 1502 and 3 are the accepted bounds, while 1503 and 2 sit just outside them and 0 and 0xFFFF far
// outside.
INSTANTIATE_TEST_SUITE_P(Table, LengthWord,
                         ::testing::Values(LengthCase{1502, true}, LengthCase{1503, false},
                                           LengthCase{3, true}, LengthCase{2, false},
                                           LengthCase{0, false}, LengthCase{0xFFFF, false}));

TEST_F(Frames, ReceiveCompleteFollowsTheLookaheadOrTheTransfer) {
    // Lookahead 0: the indication carries no payload; the host takes it all
    // through transfer data, which marks the receive complete.
    const Bytes f = Frame(Own(card), kPeer, 300);
    b.radio().deliver(f);
    b.run(10'000);
    ASSERT_EQ(b.received().size(), 1u);
    EXPECT_EQ(b.received()[0], f);
    EXPECT_EQ(b.ndis().receiveCompletes(), 1u);

    // A lookahead that covers the frame: complete without a transfer.
    card->CurrentLookahead = 1500;
    b.radio().deliver(Frame(Own(card), kPeer, 200));
    b.run(10'000);
    EXPECT_EQ(b.received().size(), 2u);
    EXPECT_EQ(b.ndis().receiveCompletes(), 2u);
    EXPECT_FALSE(card->RxCompletePending);
}

TEST_F(Frames, TransferDataCopiesFromTheOffsetIntoTheBuffersInOrder) {
    // A received frame is staged by hand: 100 bytes after the 14-byte header, with payload byte i
    // holding i and no completion pending.
    card->RxLength = 100;
    for (ULONG i = 0; i < 100; ++i) {
        card->RxBuffer[14 + i] = static_cast<UCHAR>(i);
    }
    card->RxCompletePending = FALSE;

    // The empty middle buffer is passed over; the transfer fills all 10 bytes of the first buffer
    // and then 25 of the 30 in the last.
    HandPacket p({Bytes(10, 0xEE), Bytes{}, Bytes(30, 0xEE)});
    UINT n = 0;
    // Offset 20 counts from the end of the header, so the first byte copied is 20, the 35th is 54
    // at data[2][24], and data[2][25] keeps 0xEE.
    EXPECT_EQ(cbTransferData(&p.packet, &n, card, card, 20, 35), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(n, 35u);
    EXPECT_EQ(p.data[0][0], 20);
    EXPECT_EQ(p.data[0][9], 29);
    EXPECT_EQ(p.data[2][0], 30);
    EXPECT_EQ(p.data[2][24], 54);
    EXPECT_EQ(p.data[2][25], 0xEE);
    EXPECT_FALSE(card->RxCompletePending);

    // Reaching the end of the frame marks the receive complete.
    HandPacket rest({Bytes(200, 0)});
    // From offset 60 only 40 bytes remain, so n is 40 even though 500 were asked for and the
    // buffer holds 200.
    EXPECT_EQ(cbTransferData(&rest.packet, &n, card, card, 60, 500), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(rest.data[0][39], 99);
    EXPECT_TRUE(card->RxCompletePending);

    card->RxCompletePending = FALSE;
    // An offset equal to the length succeeds and copies nothing, while offset 101, one past the
    // end, fails.
    EXPECT_EQ(cbTransferData(&rest.packet, &n, card, card, 100, 10), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(cbTransferData(&rest.packet, &n, card, card, 101, 10), NDIS_STATUS_FAILURE);
    EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace corvex::driver::testing
