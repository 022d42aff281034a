// The wire protocol: every message survives a round trip, and every way a
// frame can be wrong is named, from the header alone where the header says it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "contract/byte_order.h"
#include "contract/requests.h"
#include "platform/driverlink/protocol.h"

namespace corvex::driverlink {
namespace {

// Builds one frame per message kind, with edge values such as an all-ones bytesDone, negative and
// fractional coordinates, a 64-byte adapter name and an empty Goodbye-style sequence number 0 for
// unsolicited messages, for use by both the round-trip test and the stream test.
std::vector<Frame> sampleFrames() {
    InfoRequest record;
    record.adapter = 1;
    record.kind = RequestKind::Query;
    record.code = oid::kRecordRead;
    record.bufferLength = 10;
    record.dataAddress = 0x00400000;
    // Ten input bytes match bufferLength 10, because the encoder refuses input longer than its
    // buffer (see EncoderRefusesMessagesOverTheLimits).
    record.input = {0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x50, 0xFF};
    record.dataArea = std::vector<std::uint8_t>(128, 0xAB);

    InfoRequest set;
    set.kind = RequestKind::Set;
    set.code = oid::kGenCurrentPacketFilter;
    set.bufferLength = 4;
    set.input = {1, 0, 0, 0};

    InfoReply reply;
    reply.status = kStatusInvalidLength;
    reply.bytesDone = 0xFFFFFFFF;
    reply.bytesNeeded = 352;
    reply.output = {1, 2, 3};
    reply.dataArea = {9, 8};

    std::vector<AdapterEntry> adapters{{0, BusKind::PcCard, true, true, "WL22501"},
                                       {1, BusKind::Pci, false, true, "WL22502"},
                                       {2, BusKind::Isa, true, false, std::string(64, 'n')}};
    return {
        Frame{1, EnumerateRequest{}},
        Frame{2, EnumerateReply{adapters}},
        Frame{3, record},
        Frame{4, set},
        Frame{5, reply},
        Frame{6, SubscribeRequest{}},
        Frame{7, SubscribeReply{adapters}},
        Frame{0, EventMessage{CardEvent::Removed, 1, "WL22502"}},
        Frame{8, WorldRequest{WorldOp::Move, 0, -12.5, 3.25, false, ""}},
        Frame{9, WorldRequest{WorldOp::AccessPoint, 0, 0, 0, true, "Lobby"}},
        Frame{10, WorldReply{WorldStatus::UnknownTarget, "no access point \"Attic\""}},
        Frame{11, EchoRequest{1, {10, 0, 0, 1}, 2048, 0xFFFE, 5000}},
        Frame{12, EchoReply{EchoOutcome::Replied, 0xFEDCBA98}},
        Frame{13, EchoReply{EchoOutcome::NotRunning, 0}},
        Frame{0, Goodbye{"malformed message"}},
    };
}

// A refused frame fails the EXPECT here, yet the caller still gets a vector, empty in that case,
// so the test continues instead of dereferencing an empty optional.
std::vector<std::uint8_t> encoded(const Frame& f) {
    auto bytes = encodeFrame(f);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Feeds `bytes` to a fresh reader and returns the outcome of its first frame.
DecodeOutcome decodeOne(const std::vector<std::uint8_t>& bytes, FrameReader::Status& status) {
    // A fresh reader per call means no leftover bytes or error state from an earlier frame affect
    // the outcome.
    FrameReader reader;
    reader.append(bytes);
    DecodeOutcome out;
    status = reader.next(out);
    return out;
}

// Equality compares the whole frame, sequence number included, so a decoder that dropped or
// reordered any field fails here.
TEST(Protocol, EveryMessageSurvivesARoundTrip) {
    for (const Frame& f : sampleFrames()) {
        FrameReader::Status status;
        const DecodeOutcome out = decodeOne(encoded(f), status);
        ASSERT_EQ(status, FrameReader::Status::Ready) << out.detail;
        EXPECT_EQ(out.frame, f) << "type 0x" << std::hex << static_cast<int>(typeOf(f.message));
    }
}

// The expected bytes lay out the header: four magic bytes, version 1 in 16 bits at offset 4, type
// 0x0001 at offset 6, the sequence 0x01020304 stored low byte first as 4,3,2,1 at offset 8, and a
// 32-bit payload length of 0 at offset 12, since EnumerateRequest carries no payload.
TEST(Protocol, HeaderIsSixteenLittleEndianBytes) {
    const auto bytes = encoded(Frame{0x01020304, EnumerateRequest{}});
    ASSERT_EQ(bytes.size(), kHeaderBytes);
    const std::vector<std::uint8_t> expected{'C', 'V', 'D', 'L', 1, 0, 0x01, 0x00,
                                             4,   3,   2,   1,   0, 0, 0,    0};
    EXPECT_EQ(bytes, expected);
}

// Each message exceeds exactly one limit by one unit, and encodeFrame must return no value instead
// of producing a frame.
TEST(Protocol, EncoderRefusesMessagesOverTheLimits) {
    InfoRequest tooMuchInput;
    tooMuchInput.bufferLength = 4;
    tooMuchInput.input = {1, 2, 3, 4, 5};
    InfoRequest hugeBuffer;
    hugeBuffer.bufferLength = kMaxInfoBytes + 1;
    InfoRequest hugeData;
    hugeData.dataArea.resize(kMaxDataAreaBytes + 1);
    WorldRequest longName;
    longName.name = std::string(kMaxNameBytes + 1, 'x');
    WorldRequest nanPosition;
    nanPosition.op = WorldOp::Move;
    nanPosition.x = std::numeric_limits<double>::quiet_NaN();

    EchoRequest bigEcho;
    bigEcho.payloadBytes = kMaxEchoPayloadBytes + 1;
    EchoRequest longEcho;
    longEcho.timeoutMs = kMaxEchoTimeoutMs + 1;

    for (const Message& m :
         std::vector<Message>{tooMuchInput, hugeBuffer, hugeData, longName, nanPosition, bigEcho,
                              longEcho, Goodbye{std::string(300, 'r')}}) {
        EXPECT_FALSE(encodeFrame(Frame{1, m}).has_value())
            << "type 0x" << std::hex << static_cast<int>(typeOf(m));
    }
    // The largest legal reply fits.
    InfoReply full;
    full.output.resize(kMaxInfoBytes);
    full.dataArea.resize(kMaxDataAreaBytes);
    EXPECT_TRUE(encodeFrame(Frame{1, full}).has_value());
}

// Bad headers are refused from their 16 bytes alone: an oversized frame
// never gets its payload read.
TEST(Protocol, BadHeadersAreRefusedBeforeThePayload) {
    // offset and width say where in the encoded header to overwrite the value, and whether as 16
    // or 32 little-endian bits.
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        int width;
        CodecError error;
    };
    const Case cases[] = {
        {"magic", 0, 0x4C445644, 4, CodecError::BadMagic},
        {"version", 4, 2, 2, CodecError::BadVersion},
        {"type", 6, 0x0077, 2, CodecError::UnknownType},
        {"length", 12, static_cast<std::uint32_t>(kMaxPayloadBytes + 1), 4, CodecError::Oversized},
    };
    for (const Case& c : cases) {
        auto bytes = encoded(Frame{1, EnumerateRequest{}});
        if (c.width == 2) {
            storeLe16(bytes, c.offset, static_cast<std::uint16_t>(c.value));
        } else {
            storeLe32(bytes, c.offset, c.value);
        }
        FrameReader::Status status;
        const DecodeOutcome out = decodeOne(bytes, status);
        EXPECT_EQ(status, FrameReader::Status::Error) << c.name;
        EXPECT_EQ(out.error, c.error) << c.name;
        EXPECT_FALSE(out.detail.empty()) << c.name;
    }
}

// Payloads whose fields contradict themselves, table-driven: each starts from
// a good frame and breaks one thing.
TEST(Protocol, BadPayloadsAreNamed) {
    struct Case {
        const char* name;
        Frame frame;
        std::function<void(std::vector<std::uint8_t>&)> breakIt;
        CodecError error;
    };
    // The breaks below use these payload offsets: request kind at byte 4, a reserved byte at 6,
    // bufferLength at 12 and the input length at 20, followed by the input and then the data area.
    InfoRequest req;
    req.bufferLength = 8;
    req.input = {1, 2, 3, 4};
    req.dataArea = {5, 6};
    const std::size_t inputLengthAt = kHeaderBytes + 20;  // after the fixed fields

    // Rewrites the header's length field at offset 12 to the real payload size, so the only thing
    // wrong with the frame is what the case planted in the payload.
    auto setPayloadLength = [](std::vector<std::uint8_t>& b) {
        storeLe32(b, 12, static_cast<std::uint32_t>(b.size() - kHeaderBytes));
    };
    const std::vector<Case> cases{
        {"trailing byte", Frame{1, req},
         [&](auto& b) {
             // With the length rewritten, one extra byte after the data area must be Malformed,
             // while one byte fewer (the next case) must be Truncated.
             b.push_back(0);
             setPayloadLength(b);
         },
         CodecError::Malformed},
        {"cut inside the data area", Frame{1, req},
         [&](auto& b) {
             b.pop_back();
             setPayloadLength(b);
         },
         CodecError::Truncated},
        {"input longer than its buffer", Frame{1, req},
         [&](auto& b) { storeLe32(b, kHeaderBytes + 12, 2); }, CodecError::Oversized},
        {"buffer length over the limit", Frame{1, req},
         [&](auto& b) { storeLe32(b, kHeaderBytes + 12, kMaxInfoBytes + 1); },
         CodecError::Oversized},
        {"input length past the payload", Frame{1, req},
         [&](auto& b) { storeLe32(b, inputLengthAt, 8); }, CodecError::Truncated},
        {"request kind 2", Frame{1, req}, [&](auto& b) { b[kHeaderBytes + 4] = 2; },
         CodecError::Malformed},
        {"reserved byte set", Frame{1, req}, [&](auto& b) { b[kHeaderBytes + 6] = 1; },
         CodecError::Malformed},
        {"empty payload of a request", Frame{1, req},
         [&](auto& b) {
             // Only the header is left, with a payload length of 0; a request's fixed fields are
             // then missing, which must read as Truncated rather than as an empty message.
             b.resize(kHeaderBytes);
             setPayloadLength(b);
         },
         CodecError::Truncated},
        {"card event 7", Frame{0, EventMessage{CardEvent::Inserted, 0, "a"}},
         [&](auto& b) { b[kHeaderBytes] = 7; }, CodecError::Malformed},
        {"world operation 9", Frame{1, WorldRequest{}}, [&](auto& b) { b[kHeaderBytes] = 9; },
         CodecError::Malformed},
        {"position not a number", Frame{1, WorldRequest{WorldOp::Move, 0, 1.0, 2.0, false, ""}},
         [&](auto& b) {
             // Infinity is written into the x coordinate at payload offset 8, so the case expects
             // any non-finite position to be rejected, not only NaN.
             const double nan = std::numeric_limits<double>::infinity();
             std::uint64_t bits;
             std::memcpy(&bits, &nan, sizeof bits);
             storeLe64(b, kHeaderBytes + 8, bits);
         },
         CodecError::Malformed},
        {"echo payload over 2,048 bytes", Frame{1, EchoRequest{}},
         [&](auto& b) {
             // The echo payload size is a 16-bit field at offset 8 and must be Oversized when too
             // large, whereas a timeout too long at offset 12 must be Malformed.
             storeLe16(b, kHeaderBytes + 8, static_cast<std::uint16_t>(kMaxEchoPayloadBytes + 1));
         },
         CodecError::Oversized},
        {"echo timeout over 5 s", Frame{1, EchoRequest{}},
         [&](auto& b) { storeLe32(b, kHeaderBytes + 12, kMaxEchoTimeoutMs + 1); },
         CodecError::Malformed},
        {"echo outcome 3", Frame{1, EchoReply{}}, [&](auto& b) { b[kHeaderBytes] = 3; },
         CodecError::Malformed},
        {"33 adapters", Frame{1, EnumerateReply{}},
         [&](auto& b) { storeLe32(b, kHeaderBytes, 33); }, CodecError::Oversized},
        {"present flag 2", Frame{1, EnumerateReply{{{0, BusKind::Pci, true, true, "x"}}}},
         [&](auto& b) { b[kHeaderBytes + 9] = 2; }, CodecError::Malformed},
        {"name longer than allowed", Frame{0, Goodbye{"x"}},
         [&](auto& b) {
             // The bytes 0x01,0x01 read little-endian as 0x0101 = 257 for the reason's length
             // prefix; Oversized is expected although only one byte of text follows, so the length
             // limit is checked before the missing bytes.
             b[kHeaderBytes] = 0x01;
             b[kHeaderBytes + 1] = 0x01;  // 257 bytes
         },
         CodecError::Oversized},
    };
    // Each case starts from a freshly encoded good frame, so the breaks never accumulate across
    // cases.
    for (const Case& c : cases) {
        auto bytes = encoded(c.frame);
        c.breakIt(bytes);
        FrameReader::Status status;
        const DecodeOutcome out = decodeOne(bytes, status);
        EXPECT_EQ(status, FrameReader::Status::Error) << c.name;
        EXPECT_EQ(out.error, c.error) << c.name << ": " << out.detail;
    }
}

// Feeding one byte at a time splits every header and payload at every possible point; wanted()
// must always ask for at least one more byte, and once the last frame is out the reader must not
// be mid-frame.
TEST(Protocol, ReaderWaitsForWholeFramesAndKeepsTheirOrder) {
    std::vector<std::uint8_t> stream;
    const auto frames = sampleFrames();
    for (const Frame& f : frames) {
        const auto b = encoded(f);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    FrameReader reader;
    std::vector<Frame> got;
    for (std::uint8_t byte : stream) {
        EXPECT_GE(reader.wanted(), 1u);
        reader.append(std::span<const std::uint8_t>(&byte, 1));
        DecodeOutcome out;
        while (reader.next(out) == FrameReader::Status::Ready) {
            got.push_back(out.frame);
        }
    }
    EXPECT_EQ(got, frames);
    EXPECT_FALSE(reader.midFrame());
}

// After a bad magic, a valid frame appended later is not decoded: the reader keeps reporting the
// first error, so one bad frame ends the stream.
TEST(Protocol, AReaderInErrorStaysInError) {
    FrameReader reader;
    auto bad = encoded(Frame{1, EnumerateRequest{}});
    bad[0] ^= 0xFF;
    reader.append(bad);
    DecodeOutcome out;
    ASSERT_EQ(reader.next(out), FrameReader::Status::Error);
    reader.append(encoded(Frame{2, EnumerateRequest{}}));
    EXPECT_EQ(reader.next(out), FrameReader::Status::Error);
    EXPECT_EQ(out.error, CodecError::BadMagic);
}

// Seeded random frames: valid ones round-trip whatever the cuts in the
// stream; mutated ones either decode or are refused, never anything else.
TEST(Protocol, RandomFramesAndMutationsNeverConfuseTheReader) {
    // A fixed seed produces the same frames, cuts and mutations on every run, so a failure
    // repeats.
    std::mt19937 rng(20010514);
    auto randomBytes = [&](std::size_t max) {
        std::vector<std::uint8_t> b(std::uniform_int_distribution<std::size_t>(0, max)(rng));
        for (auto& x : b) {
            x = static_cast<std::uint8_t>(rng());
        }
        return b;
    };
    auto randomFrame = [&]() -> Frame {
        const std::uint32_t seq = static_cast<std::uint32_t>(rng());
        switch (rng() % 5) {
            case 0: {
                InfoRequest r;
                r.adapter = rng() % 4;
                r.kind = rng() % 2 ? RequestKind::Set : RequestKind::Query;
                r.code = static_cast<std::uint32_t>(rng());
                r.input = randomBytes(300);
                // bufferLength is never below the input size, which keeps every random InfoRequest
                // within the encoder's rule that input fits its buffer.
                r.bufferLength = static_cast<std::uint32_t>(r.input.size() + rng() % 100);
                r.dataAddress = static_cast<std::uint32_t>(rng());
                r.dataArea = randomBytes(600);
                return {seq, r};
            }
            case 1: {
                InfoReply r;
                r.status = static_cast<std::uint32_t>(rng());
                r.bytesDone = static_cast<std::uint32_t>(rng());
                r.output = randomBytes(300);
                r.dataArea = randomBytes(300);
                return {seq, r};
            }
            case 2:
                return {seq, EventMessage{rng() % 2 ? CardEvent::Removed : CardEvent::Inserted,
                                          static_cast<std::uint32_t>(rng() % 32), "WL2250x"}};
            case 3:
                return {seq, WorldRequest{WorldOp::Move, static_cast<std::uint32_t>(rng() % 3),
                                          static_cast<double>(rng() % 1000) / 7.0, -1.5,
                                          rng() % 2 == 0, "ap"}};
            default:
                return {seq, EnumerateReply{{{static_cast<std::uint32_t>(rng() % 32), BusKind::Isa,
                                              true, false, "dev"}}}};
        }
    };

    for (int round = 0; round < 200; ++round) {
        std::vector<Frame> frames;
        std::vector<std::uint8_t> stream;
        for (int i = 0; i < 5; ++i) {
            frames.push_back(randomFrame());
            const auto b = encoded(frames.back());
            stream.insert(stream.end(), b.begin(), b.end());
        }
        // Cut the stream at random places.
        FrameReader reader;
        std::vector<Frame> got;
        std::size_t at = 0;
        while (at < stream.size()) {
            // Chunks of 1 to 700 bytes fall at arbitrary points, inside headers as well as
            // payloads, and a chunk may carry several whole frames.
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 700);
            reader.append(std::span<const std::uint8_t>(stream.data() + at, n));
            at += n;
            DecodeOutcome out;
            FrameReader::Status s;
            while ((s = reader.next(out)) == FrameReader::Status::Ready) {
                got.push_back(out.frame);
            }
            // The stream holds only valid frames, so an Error at any cut would mean the reader
            // lost track of frame boundaries.
            ASSERT_NE(s, FrameReader::Status::Error) << out.detail;
        }
        ASSERT_EQ(got, frames) << "round " << round;

        // Mutate a copy: flip bytes, cut, or extend.
        std::vector<std::uint8_t> bent = encoded(frames.front());
        // Between one and four XORs with a nonzero mask each change a byte; a third of the copies
        // are also cut to a random length, possibly zero.
        for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
            bent[rng() % bent.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        if (rng() % 3 == 0) {
            bent.resize(rng() % (bent.size() + 1));
        }
        FrameReader mutated;
        mutated.append(bent);
        DecodeOutcome out;
        const FrameReader::Status s = mutated.next(out);
        // A cut frame may leave the reader waiting, which is accepted; only an Error must name a
        // cause, and a Ready frame must still be one the encoder accepts.
        if (s == FrameReader::Status::Error) {
            EXPECT_NE(out.error, CodecError::None);
        } else if (s == FrameReader::Status::Ready) {
            // Whatever decoded must encode again within the limits.
            EXPECT_TRUE(encodeFrame(out.frame).has_value());
        }
    }
}

}  // namespace
}  // namespace corvex::driverlink
