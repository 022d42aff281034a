/*
 * Writes a pcap capture file in which each record is a radiotap header followed by an 802.11 MPDU
 * and its CRC-32 FCS. The constructor truncates the file and writes the global header. `record`
 * stores frames in a time-keyed multimap and writes out only those that have fallen more than the
 * reorder window behind the newest start time seen. `flush` writes everything still held and is
 * also run by the destructor. `packet` builds the bytes of one record and `writeRecord` adds the
 * record header in front of them.
 */
#include "sim/world/air_capture.h"

#include <algorithm>
#include <stdexcept>

#include "contract/crc32.h"
#include "sim/world/frames.h"
#include "sim/world/phy.h"

namespace corvex::sim {

namespace {

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps
constexpr std::uint32_t kSnapLength = 65535;

// Radiotap fields present: Flags, Rate, Channel, dBm antenna signal, dBm
// antenna noise; 16 bytes in all with the channel field aligned to 2.
constexpr std::uint32_t kPresentFlags = 1u << 1;
constexpr std::uint32_t kPresentRate = 1u << 2;
constexpr std::uint32_t kPresentChannel = 1u << 3;
constexpr std::uint32_t kPresentSignal = 1u << 5;
constexpr std::uint32_t kPresentNoise = 1u << 6;
// Eight bytes of header (version, pad, length, present word), then flags 1, rate 1, channel 4
// starting at offset 10 so it is 2-aligned, then signal 1 and noise 1: 16 bytes in all.
constexpr std::uint16_t kRadiotapBytes = 16;
constexpr std::uint8_t kFlagShortPreamble = 0x02;
constexpr std::uint8_t kFlagFcsAtEnd = 0x10;
constexpr std::uint16_t kChannelCck = 0x0020;
constexpr std::uint16_t kChannel2Ghz = 0x0080;

// Keeps the level inside the signed byte radiotap uses: +5 becomes 0 and -200 becomes -127.
std::int8_t clampDbm(int dbm) {
    return static_cast<std::int8_t>(std::clamp(dbm, -127, 0));
}

}  // namespace

AirCapture::AirCapture(const std::filesystem::path& path, std::uint64_t epochMicros)
    : path_(path), epochMicros_(epochMicros) {
    // Any existing capture at the path is discarded.
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw std::runtime_error("cannot write the air capture " + path.string());
    dot11::Writer w;
    // Global header: magic, version 2.4, zero time zone and accuracy, snap length, link type.
    // Writer stores every field little-endian, and readers find the byte order from the magic.
    w.u32(kPcapMagic).u16(2).u16(4).u32(0).u32(0).u32(kSnapLength).u32(kLinkTypeRadiotap);
    out_.write(reinterpret_cast<const char*>(w.data().data()),
               static_cast<std::streamsize>(w.data().size()));
}

AirCapture::~AirCapture() {
    flush();
}

std::vector<std::uint8_t> AirCapture::packet(const CapturedFrame& f) {
    dot11::Writer w;
    w.u8(0).u8(0).u16(kRadiotapBytes);
    w.u32(kPresentFlags | kPresentRate | kPresentChannel | kPresentSignal | kPresentNoise);
    // The short-preamble flag is set only when it was asked for and the rate is above phy::kRate1.
    bool shortPre = f.shortPreamble && f.rate > phy::kRate1;
    w.u8(static_cast<std::uint8_t>(kFlagFcsAtEnd | (shortPre ? kFlagShortPreamble : 0)));
    w.u8(f.rate);
    w.u16(phy::channelFrequencyMhz(f.channel)).u16(kChannelCck | kChannel2Ghz);
    w.u8(static_cast<std::uint8_t>(clampDbm(f.signalDbm)));
    w.u8(static_cast<std::uint8_t>(clampDbm(f.noiseDbm)));
    w.bytes(f.mpdu);
    // The CRC-32 of the MPDU is appended little-endian as the FCS, which the flags byte announces.
    w.u32(crc32(f.mpdu));
    return w.take();
}

void AirCapture::record(CapturedFrame frame) {
    // newest_ only ever moves forward, so a frame recorded late cannot pull the window back.
    if (frame.at > newest_)
        newest_ = frame.at;
    pending_.emplace(frame.at, std::move(frame));
    // With a window of 100000 and newest_ at 350000, a frame at 240000 is written (340000 <
    // 350000) and one at 260000 stays held. Frames with equal times leave in the order they were
    // recorded.
    while (!pending_.empty() && pending_.begin()->first + kReorderWindowUs < newest_) {
        writeRecord(pending_.begin()->second);
        pending_.erase(pending_.begin());
    }
}

void AirCapture::flush() {
    // The map is ordered by time, so the frames still held go out oldest first.
    for (auto& [at, f] : pending_)
        writeRecord(f);
    pending_.clear();
    out_.flush();
}

void AirCapture::writeRecord(const CapturedFrame& f) {
    std::vector<std::uint8_t> data = packet(f);
    const std::uint64_t micros = epochMicros_ + f.at;
    dot11::Writer w;
    // Splits the absolute time into seconds and microseconds: 1500000 µs becomes 1 s and 500000
    // µs.
    w.u32(static_cast<std::uint32_t>(micros / 1'000'000))
        .u32(static_cast<std::uint32_t>(micros % 1'000'000));
    // Captured and original lengths are equal because the whole packet is always stored.
    w.u32(static_cast<std::uint32_t>(data.size())).u32(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
    out_.write(reinterpret_cast<const char*>(w.data().data()),
               static_cast<std::streamsize>(w.data().size()));
    ++written_;
}

}  // namespace corvex::sim
