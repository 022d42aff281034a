// Transmit buffers, transmission, reception and their events.
#include <gtest/gtest.h>

#include <set>

#include "contract/records.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim::testing {
namespace {

using namespace reg;

// Exercises the simulated adapter's transmit and receive paths: allocating transmit buffers,
// writing frames through a data window (a select/offset register pair with a data register), the
// transmit command with its completion events, and received frames handed over one buffer at a
// time. Frames go either through the host's helpers (allocate, transmit, receive) or register by
// register, so intermediate event bits can be checked. kSelf is the default profile's factory
// address, so frames sent to it count as this adapter's unicast traffic, and kPeer is the other
// end.
const MacAddress kPeer{0x00, 0x1D, 0x7A, 0x99, 0x00, 0x02};
const MacAddress kSelf = AdapterProfile{}.factoryAddress;

TEST(AdapterDataPath, AllocationGivesDistinctBuffersUntilTheyRunOut) {
    AdapterRig rig;
    rig.bringUp();
    std::set<std::uint16_t> ids;
    // Sixteen allocations all succeed and return distinct ids.
    for (int i = 0; i < 16; ++i) {
        const auto fid = rig.host.allocate();
        ASSERT_TRUE(fid) << "buffer " << i;
        ids.insert(*fid);
    }
    EXPECT_EQ(ids.size(), 16u);
    // A seventeenth allocation fails with 0x020A and raises no allocation event even after 10,000
    // µs.
    EXPECT_EQ(rig.host.command(kCmdAllocate, 0x0836), 0x020A);
    rig.clock.advance(10'000);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvAlloc, 0) << "no buffer, no allocation event";
    // A reset gives every buffer back.
    rig.host.w16(kCommand, kCmdReset);
    rig.clock.advance(500'000);
    EXPECT_TRUE(rig.host.allocate());
}

TEST(AdapterDataPath, TransmitReachesTheRadioAndCompletionFollowsTheCommand) {
    AdapterRig rig;
    rig.bringUp();
    const auto fid = *rig.host.allocate();
    const auto frame = ethernetFrame(kPeer, kSelf, 46);
    // Interrupts are masked so the events can be watched by polling.
    rig.host.w16(kIntEn, 0);

    // Watch the events appear, step by step.
    ASSERT_TRUE(rig.host.bapSet(1, fid, 0x36));
    // The length word at 0x36 is the frame size less 12, the bytes of the two addresses; the frame
    // itself follows as a block write.
    rig.host.w16(kData1, static_cast<std::uint16_t>(frame.size() - 12));
    std::vector<std::uint16_t> words(frame.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = loadLe16(frame, 2 * i);
    }
    rig.machine.writeString16(0x300 + kData1, words.data(), words.size());
    rig.host.w16(kParam0, fid);
    rig.host.w16(kCommand, kCmdTransmit);
    Micros commandAt = 0, doneAt = 0;
    // Polls every 5 µs for up to 10,000 µs, noting when the command event first appears and
    // stopping once the transmit event shows.
    for (Micros t = 0; t < 10'000 && doneAt == 0; t += 5) {
        rig.clock.advance(5);
        const std::uint16_t ev = rig.host.r16(kEvStat);
        if (commandAt == 0 && (ev & kEvCmd) != 0)
            commandAt = rig.clock.now();
        if ((ev & kEvTx) != 0)
            doneAt = rig.clock.now();
    }
    ASSERT_NE(commandAt, 0u);
    ASSERT_NE(doneAt, 0u);
    // The command completion must come no later than the transmit completion.
    EXPECT_LE(commandAt, doneAt);
    EXPECT_EQ(rig.host.r16(kTxCompFid), fid);
    ASSERT_EQ(rig.radio.sent.size(), 1u);
    EXPECT_EQ(rig.radio.sent[0], frame);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kTxUnicast.offset), 1u);
    // The counter at 0x170 grows by the frame's byte count.
    EXPECT_EQ(rig.adapter->counter(0x170), frame.size());
}

TEST(AdapterDataPath, TxCompFidNamesOneBufferAtATime) {
    AdapterRig rig;
    rig.bringUp();
    // The radio acknowledges the first frame and not the second.
    rig.radio.acks = {true, false};
    const auto a = *rig.host.allocate();
    const auto b = *rig.host.allocate();
    ASSERT_TRUE(rig.host.transmit(a, ethernetFrame(kPeer, kSelf, 100)));
    ASSERT_TRUE(rig.host.transmit(b, ethernetFrame(kPeer, kSelf, 100)));
    rig.clock.advance(20'000);
    EXPECT_EQ(rig.host.r16(kEvStat) & (kEvTx | kEvTxExc), kEvTx);
    EXPECT_EQ(rig.host.r16(kTxCompFid), a);
    rig.clock.advance(20'000);
    // The second completion is held back and kTxCompFid keeps naming a until kEvTx is
    // acknowledged.
    EXPECT_EQ(rig.host.r16(kTxCompFid), a) << "the second waits for the acknowledge";
    rig.host.w16(kEvAck, kEvTx);
    rig.clock.advance(100);
    // Only after that acknowledge does the failure for b appear, as kEvTxExc with b in kTxCompFid.
    EXPECT_EQ(rig.host.r16(kEvStat) & (kEvTx | kEvTxExc), kEvTxExc) << "not acknowledged";
    EXPECT_EQ(rig.host.r16(kTxCompFid), b);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kTxFailed.offset), 1u);
    // The buffer stays with the host and can be sent again.
    rig.host.w16(kEvAck, kEvTxExc);
    // A failed buffer is still the host's: resending returns the bare command code, meaning no
    // result bits.
    EXPECT_EQ(rig.host.transmit(b, ethernetFrame(kPeer, kSelf, 100)), kCmdTransmit);
    // ...but not while it is still on its way.
    EXPECT_EQ(rig.host.transmit(b, ethernetFrame(kPeer, kSelf, 100)), 0x010B);
}

TEST(AdapterDataPath, BadFrameLengthsAreRefused) {
    AdapterRig rig;
    rig.bringUp();
    const auto fid = *rig.host.allocate();
    for (std::uint16_t lengthWord : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFFF},
                                     static_cast<std::uint16_t>(2400 - 0x38 - 12 + 1)}) {
        // Each case rewrites the length word at 0x36 before the transmit checks it.
        ASSERT_TRUE(rig.host.bapSet(1, fid, 0x36));
        rig.host.w16(kData1, lengthWord);
        EXPECT_EQ(rig.host.command(kCmdTransmit, fid), 0x010B) << lengthWord;
    }
    EXPECT_TRUE(rig.radio.sent.empty());
}

TEST(AdapterDataPath, TransmitWithTheMacDisabledFails) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    const auto fid = *rig.host.allocate();
    // With the MAC disabled the transmit command itself is accepted; the failure shows only as
    // kEvTxExc afterwards.
    ASSERT_EQ(rig.host.transmit(fid, ethernetFrame(kPeer, kSelf, 46)), kCmdTransmit);
    rig.clock.advance(1000);
    EXPECT_NE(rig.host.r16(kEvStat) & kEvTxExc, 0);
    EXPECT_TRUE(rig.radio.sent.empty());
}

TEST(AdapterDataPath, ReceivedFramesArriveOneAtATimeInTheReceiveLayout) {
    AdapterRig rig;
    rig.bringUp();
    const auto first = ethernetFrame(kSelf, kPeer, 1500, 0x11);
    const auto second = ethernetFrame(kSelf, kPeer, 33, 0x22);  // odd length
    rig.radio.deliver(first);
    rig.radio.deliver(second);
    rig.clock.advance(100);
    ASSERT_NE(rig.host.r16(kEvStat) & kEvRx, 0);
    const std::uint16_t rxFid = rig.host.r16(kRxFid);
    ASSERT_TRUE(rig.host.bapSet(0, rxFid, 0x34));
    // Reads advance two bytes each, so this gives the word at 0x34, equal to the frame's size, and
    // the next gives the word at 0x36.
    EXPECT_EQ(rig.host.r16(kData0), first.size());
    EXPECT_EQ(rig.host.r16(kData0), 1502) << "payload length plus 2";
    EXPECT_EQ(rig.host.receive(), first);
    rig.clock.advance(1000);
    // The second frame is held until kEvRx is acknowledged, so kRxFid keeps naming the first
    // buffer.
    EXPECT_EQ(rig.host.r16(kRxFid), rxFid) << "the next frame waits for the acknowledge";

    rig.host.w16(kEvAck, kEvRx);
    rig.clock.advance(100);
    ASSERT_NE(rig.host.r16(kEvStat) & kEvRx, 0);
    EXPECT_EQ(rig.host.receive(), second);
    rig.host.w16(kEvAck, kEvRx);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kRxUnicast.offset), 2u);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kRxPacketsOk.offset), 2u);

    // The old buffer is gone once acknowledged.
    EXPECT_FALSE(rig.host.bapSet(0, rxFid, 0x34));
}

TEST(AdapterDataPath, FullReceiveRingCountsOverruns) {
    AdapterRig rig;
    rig.bringUp();
    // None of the six frames is acknowledged, so the ring takes four and counts the other two as
    // overruns.
    for (int i = 0; i < 6; ++i) {
        rig.radio.deliver(ethernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kPeer, 60));
    }
    rig.clock.advance(100);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kRxOverrunErrors.offset), 2u);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kRxBroadcast.offset), 4u);
    // Frames no MAC would pass on.
    rig.radio.deliver(std::vector<std::uint8_t>(13, 0));
    rig.radio.deliver(std::vector<std::uint8_t>(3000, 0));
    rig.clock.advance(100);
    EXPECT_EQ(rig.adapter->counter(Statistics32::kRxDiscards.offset), 2u);
}

TEST(AdapterDataPath, NothingReachesTheHostWithTheMacDisabledOrInMagicPacketMode) {
    AdapterRig rig;
    ASSERT_EQ(rig.host.probe(), RegisterHost::Probe::Firmware);
    rig.radio.deliver(ethernetFrame(kSelf, kPeer, 60));
    rig.clock.advance(100);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvRx, 0);

    ASSERT_TRUE(rig.host.command(kCmdEnable));
    // Magic-packet mode keeps the radio on but passes no frames to the host.
    ASSERT_TRUE(rig.host.command(kCmdMagicPacket));
    rig.radio.deliver(ethernetFrame(kSelf, kPeer, 60));
    rig.clock.advance(100);
    EXPECT_EQ(rig.host.r16(kEvStat) & kEvRx, 0);
    EXPECT_TRUE(rig.radio.enabled) << "the MAC keeps listening for the wake-up frame";
}

TEST(AdapterDataPath, EchoedTrafficFlowsBothWays) {
    AdapterRig rig;
    rig.bringUp();
    // With echoFrames set, the radio sends each transmitted frame back with destination and source
    // swapped; the expected frame below is rebuilt the same way.
    rig.radio.echoFrames = true;
    const auto fid = *rig.host.allocate();
    const auto frame = ethernetFrame(kPeer, kSelf, 1500);
    ASSERT_TRUE(rig.host.transmit(fid, frame));
    ASSERT_TRUE(rig.host.waitFor([&] { return (rig.host.r16(kEvStat) & kEvRx) != 0; }, 10'000));
    auto expected = frame;
    std::copy(kSelf.begin(), kSelf.end(), expected.begin());
    std::copy(kPeer.begin(), kPeer.end(), expected.begin() + 6);
    EXPECT_EQ(rig.host.receive(), expected);
}

// A string of words through a data window has the effect of the same words
// one at a time: the words inside the buffer land at the offset and move on
// by two bytes each, words past the end are dropped on writing and read all
// ones, and the path's status bits stay as the seek left them.
TEST(AdapterDataPath, BlockTransfersThroughADataWindowActLikeSingleWords) {
    constexpr std::size_t kBuffer = 2400;  // one transmit buffer
    struct Case {
        std::uint16_t start;
        std::size_t count;
        std::size_t inside;  // words that fit before the buffer's end
    };
    // Each case gives the offset, the number of words and how many of them fit inside the
    // 2400-byte buffer.
    const Case cases[] = {
        {0x36, 757, 757},     // the length word and a 1514-byte frame
        {0x37, 3, 3},         // an odd offset
        {kBuffer - 4, 4, 2},  // two words run past the end
        {kBuffer - 3, 3, 1},  // odd: the last byte alone is no word
        {kBuffer - 1, 2, 0},  // nothing fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.start << ", " << c.count << " words");
        AdapterRig rig;
        rig.bringUp();
        const auto fid = *rig.host.allocate();
        std::vector<std::uint16_t> pattern(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            pattern[i] = static_cast<std::uint16_t>(0xA000 + 7 * i);
        }
        const auto offsetReg = [&] { return rig.host.r16(kOffset1); };
        // The offset moves two bytes per word even past the buffer's end, e.g. 2396 + 2*4 = 2404,
        // and the done bit stays set.
        const std::uint16_t after = static_cast<std::uint16_t>(kBapDone | (c.start + 2 * c.count));

        ASSERT_TRUE(rig.host.bapSet(1, fid, c.start));
        rig.machine.writeString16(0x300 + kData1, pattern.data(), pattern.size());
        EXPECT_EQ(offsetReg(), after);

        // The whole buffer, as one block from the start.
        ASSERT_TRUE(rig.host.bapSet(1, fid, 0));
        std::vector<std::uint16_t> whole(kBuffer / 2);
        rig.machine.readString16(0x300 + kData1, whole.data(), whole.size());
        std::vector<std::uint8_t> expected(kBuffer, 0);
        // A freshly allocated buffer is zero except for the transmit header's control word at byte
        // 8.
        expected[8] = 0x26;  // the transmit header's control word
        // Only the words inside the buffer land; words past its end leave no trace.
        for (std::size_t i = 0; i < c.inside; ++i) {
            storeLe16(expected, c.start + 2 * i, pattern[i]);
        }
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t w : whole) {
            appendLe16(bytes, w);
        }
        EXPECT_EQ(bytes, expected);

        // Reading back gives the words that fit, then 0xFFFF for each word past the end.
        std::vector<std::uint16_t> wanted(pattern.begin(), pattern.begin() + c.inside);
        wanted.resize(c.count, 0xFFFF);
        ASSERT_TRUE(rig.host.bapSet(1, fid, c.start));
        std::vector<std::uint16_t> block(c.count);
        rig.machine.readString16(0x300 + kData1, block.data(), block.size());
        EXPECT_EQ(block, wanted);
        EXPECT_EQ(offsetReg(), after);

        // Single-word reads must match the block read word for word and leave the offset in the
        // same place.
        ASSERT_TRUE(rig.host.bapSet(1, fid, c.start));
        std::vector<std::uint16_t> single(c.count);
        for (auto& w : single) {
            w = rig.host.r16(kData1);
        }
        EXPECT_EQ(single, wanted);
        EXPECT_EQ(offsetReg(), after);
    }
}

TEST(AdapterDataPath, BlockThroughAPathThatFoundNoBufferReadsAllOnesAndStopsAtTheTop) {
    AdapterRig rig;
    rig.bringUp();
    const auto fid = *rig.host.allocate();
    // An offset no buffer has: the seek ends in an error and nothing moves,
    // but the offset still advances, up to 0xFFFE and no further.
    rig.host.w16(kSelect1, fid);
    rig.host.w16(kOffset1, 0xFFF8);
    rig.clock.advance(100);
    ASSERT_NE(rig.host.r16(kOffset1) & kBapError, 0);
    std::vector<std::uint16_t> block(6, 0);
    // With no buffer at that offset, the seek sets the error bit and a block read returns all
    // ones.
    rig.machine.readString16(0x300 + kData1, block.data(), block.size());
    EXPECT_EQ(block, std::vector<std::uint16_t>(6, 0xFFFF));
    // Six words would take the offset to 0xFFF8 + 12 = 0x10004; it stops at 0xFFFE and keeps the
    // error bit.
    EXPECT_EQ(rig.host.r16(kOffset1), kBapError | (0xFFFE & kBapOffsetMask));
    // A block write through the same failed path moves nothing and leaves the offset where it was.
    rig.machine.writeString16(0x300 + kData1, block.data(), block.size());
    EXPECT_EQ(rig.host.r16(kOffset1), kBapError | (0xFFFE & kBapOffsetMask));
    // The buffer itself is untouched.
    ASSERT_TRUE(rig.host.bapSet(1, fid, 0x36));
    // The buffer's length word at 0x36 is still zero, so the failed write reached no buffer.
    EXPECT_EQ(rig.host.r16(kData1), 0);
}

}  // namespace
}  // namespace corvex::sim::testing
