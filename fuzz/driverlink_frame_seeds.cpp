// Writes the seed inputs of driverlink_frame_fuzzer into a folder: one frame
// of every message type as the encoder writes it, as a stream and as a bare
// payload, and two frames back to back. Made from the encoder at test time so
// that the seeds follow the protocol when it changes.
//   driverlink_frame_seeds DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/driverlink_frame_input.h"
#include "platform/driverlink/protocol.h"

using namespace corvex::driverlink;

namespace {

std::vector<Frame> sampleFrames() {
    const AdapterEntry card{0, BusKind::PcCard, true, true, "ORNISN41"};
    const AdapterEntry pci{1, BusKind::Pci, true, false, "ORNISN42"};
    InfoRequest query;
    query.adapter = 0;
    query.kind = RequestKind::Query;
    query.code = 0xFF020101;
    query.bufferLength = 16;
    query.dataAddress = 0x1000;
    query.input = {0x01, 0x02, 0x03, 0x04};
    query.dataArea = {0xAA, 0xBB};
    InfoReply reply;
    reply.bytesDone = 4;
    reply.bytesNeeded = 4;
    reply.output = {0x10, 0x20, 0x30, 0x40};
    WorldRequest move;
    move.op = WorldOp::Move;
    move.adapter = 0;
    move.x = 12.5;
    move.y = -3.0;
    WorldRequest ap;
    ap.op = WorldOp::AccessPoint;
    ap.on = true;
    ap.name = "Corvex-AP1";
    return {
        {1, EnumerateRequest{}},
        {2, EnumerateReply{{card, pci}}},
        {3, query},
        {4, reply},
        {5, SubscribeRequest{}},
        {6, SubscribeReply{{card}}},
        {7, EventMessage{CardEvent::Removed, 0, "ORNISN41"}},
        {8, move},
        {9, ap},
        {10, WorldReply{WorldStatus::UnknownTarget, "no access point Corvex-AP9"}},
        {11, Goodbye{"the driver host is stopping"}},
    };
}

std::uint8_t typeIndex(MessageType type) {
    for (std::size_t i = 0; i < std::size(fuzz::kPayloadTypes); ++i) {
        if (fuzz::kPayloadTypes[i] == type) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

bool write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: driverlink_frame_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "driverlink_frame_seeds: cannot create %s: %s\n", argv[1],
                     ec.message().c_str());
        return 1;
    }
    std::vector<std::uint8_t> previous;
    int n = 0;
    for (const Frame& frame : sampleFrames()) {
        const auto encoded = encodeFrame(frame);
        if (!encoded) {
            std::fprintf(stderr, "driverlink_frame_seeds: the encoder refused sample %d\n", n);
            return 1;
        }
        // As a stream, cut into reads of a few bytes (a mode byte below kPayloadMode).
        std::vector<std::uint8_t> stream{static_cast<std::uint8_t>(n * 7)};
        stream.insert(stream.end(), encoded->begin(), encoded->end());
        // As a bare payload of its type.
        std::vector<std::uint8_t> payload{fuzz::kPayloadMode, typeIndex(typeOf(frame.message))};
        payload.insert(payload.end(), encoded->begin() + kHeaderBytes, encoded->end());
        // Behind the previous frame, in one stream.
        std::vector<std::uint8_t> pair{0x05};
        pair.insert(pair.end(), previous.begin(), previous.end());
        pair.insert(pair.end(), encoded->begin(), encoded->end());
        const std::string name = "seed-" + std::to_string(n);
        if (!write(dir / (name + "-stream"), stream) ||
            !write(dir / (name + "-payload"), payload) || !write(dir / (name + "-pair"), pair)) {
            std::fprintf(stderr, "driverlink_frame_seeds: cannot write into %s\n", argv[1]);
            return 1;
        }
        previous = *encoded;
        ++n;
    }
    return 0;
}
