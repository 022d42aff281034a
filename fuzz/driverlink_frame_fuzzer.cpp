// libFuzzer target over the driver host's frame decoder: the bytes a client
// sends down the socket, as the server's FrameReader cuts and decodes them.
//
// Input: see driverlink_frame_input.h. The bare-payload form reaches every
// payload decoder without a header in front.
//
// Beyond not crashing, each input checks the codec's rules:
//   - the stream read in one piece and read in small pieces gives the same
//     frames and the same error;
//   - a reader that wants more bytes says how many (at least one);
//   - every frame the decoder accepts encodes back to exactly its own bytes,
//     so decoder and encoder agree on every field, limit and reserved byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/driverlink_frame_input.h"
#include "platform/driverlink/protocol.h"

using namespace corvex::driverlink;
using fuzz::kPayloadMode;
using fuzz::kPayloadTypes;

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "driverlink frame codec: %s\n", rule);
    std::abort();
}

// The outcomes of one stream: each frame, then the error or the wait for more.
struct Outcomes {
    std::vector<DecodeOutcome> frames;
    FrameReader::Status last = FrameReader::Status::NeedMore;
    DecodeOutcome failure;
};

// Reads `stream` in pieces of the sizes `cut` gives, taking every frame as
// soon as it is complete, as the server's read loop does.
template <typename Cut>
Outcomes readStream(std::span<const std::uint8_t> stream, Cut cut) {
    Outcomes out;
    FrameReader reader;
    std::size_t at = 0;
    while (true) {
        DecodeOutcome outcome;
        const FrameReader::Status status = reader.next(outcome);
        if (status == FrameReader::Status::Ready) {
            out.frames.push_back(std::move(outcome));
            continue;
        }
        out.last = status;
        if (status == FrameReader::Status::Error) {
            out.failure = std::move(outcome);
            return out;
        }
        if (reader.wanted() == 0) {
            broken("the reader needs more bytes but wants none");
        }
        if (at == stream.size()) {
            return out;
        }
        const std::size_t n = std::min(cut(at), stream.size() - at);
        reader.append(stream.subspan(at, n));
        at += n;
    }
}

// A refused frame is compared by its error alone: what was decoded before the
// fault is no result (and may hold a NaN, which equals nothing).
bool sameOutcome(const DecodeOutcome& a, const DecodeOutcome& b) {
    if (a.error != CodecError::None || b.error != CodecError::None) {
        return a.error == b.error && a.detail == b.detail;
    }
    return a.frame == b.frame;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void checkStream(std::uint8_t cutSeed, std::span<const std::uint8_t> stream) {
    const Outcomes whole = readStream(stream, [&](std::size_t) { return stream.size(); });
    const Outcomes pieces = readStream(
        stream, [&](std::size_t at) { return static_cast<std::size_t>((cutSeed ^ at) % 23) + 1; });
    if (whole.frames.size() != pieces.frames.size() || whole.last != pieces.last ||
        !sameOutcome(whole.failure, pieces.failure)) {
        broken("reading in pieces gives other frames than reading at once");
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        if (!sameOutcome(whole.frames[i], pieces.frames[i])) {
            broken("reading in pieces gives another frame than reading at once");
        }
        // Every accepted frame lies whole inside the stream, one after the other.
        const std::size_t length = kHeaderBytes + le32(stream.data() + at + 12);
        const auto encoded = encodeFrame(whole.frames[i].frame);
        if (!encoded) {
            broken("the encoder refuses a frame the decoder accepted");
        }
        if (!std::equal(encoded->begin(), encoded->end(), stream.begin() + at,
                        stream.begin() + at + length) ||
            encoded->size() != length) {
            broken("an accepted frame does not encode back to its own bytes");
        }
        at += length;
    }
}

void checkPayload(std::uint8_t typeIndex, std::span<const std::uint8_t> payload) {
    Header header;
    header.magic = kMagic;
    header.version = kVersion;
    header.type = static_cast<std::uint16_t>(kPayloadTypes[typeIndex % std::size(kPayloadTypes)]);
    header.sequence = 0x01020304;
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    if (checkHeader(header) != CodecError::None) {
        return;  // over the payload limit: refused before decoding
    }
    const DecodeOutcome outcome = decodePayload(header, payload);
    if (outcome.error != CodecError::None) {
        if (outcome.detail.empty()) {
            broken("a refused payload has no detail for the log");
        }
        return;
    }
    if (outcome.frame.sequence != header.sequence ||
        static_cast<std::uint16_t>(typeOf(outcome.frame.message)) != header.type) {
        broken("a decoded frame lost its sequence number or type");
    }
    const auto encoded = encodeFrame(outcome.frame);
    if (!encoded) {
        broken("the encoder refuses a payload the decoder accepted");
    }
    if (encoded->size() != kHeaderBytes + payload.size() ||
        !std::equal(payload.begin(), payload.end(), encoded->begin() + kHeaderBytes)) {
        broken("an accepted payload does not encode back to its own bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode >= kPayloadMode && !rest.empty()) {
        checkPayload(rest[0], rest.subspan(1));
    } else {
        checkStream(mode, rest);
    }
    return 0;
}
