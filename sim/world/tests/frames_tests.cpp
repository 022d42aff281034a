// 802.11 frame layout, Ethernet conversion, and the pcap capture format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "contract/byte_order.h"
#include "contract/crc32.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/world/air_capture.h"
#include "sim/world/frames.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

using corvex::testing::TempDir;
using testing::mac;

TEST(Frames, HeaderRoundTrip) {
    dot11::Header h;
    h.type = dot11::kTypeData;
    h.subtype = dot11::kData;
    h.flags = dot11::kToDs | dot11::kProtected;
    h.duration = 314;
    h.addr1 = mac("00:40:96:00:00:01");
    h.addr2 = mac("00:1D:7A:00:00:02");
    h.addr3 = mac("FF:FF:FF:FF:FF:FF");
    h.sequence = 0xABC;
    dot11::Writer w;
    w.header(h).u8(0x55);
    auto bytes = w.take();
    ASSERT_EQ(bytes.size(), dot11::kHeaderBytes + 1);
    // Frame control: data type with subtype 0 gives 0x08; ToDS (0x01) with Protected (0x40) gives
    // 0x41.
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(bytes[1], 0x41);
    auto f = dot11::parse(bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.type, dot11::kTypeData);
    EXPECT_EQ(f->header.flags, h.flags);
    EXPECT_EQ(f->header.duration, 314);
    EXPECT_EQ(f->header.addr2, h.addr2);
    EXPECT_EQ(f->header.sequence, 0xABC);
    ASSERT_EQ(f->body.size(), 1u);
    EXPECT_EQ(f->body[0], 0x55);

    // An ACK carries only the receiver address; its first byte 0xD4 is the control-type ACK frame
    // control.
    auto ack = dot11::ack(h.addr2);
    EXPECT_EQ(ack.size(), dot11::kAckFrameBytes);
    EXPECT_EQ(ack[0], 0xD4);
    EXPECT_FALSE(dot11::parse(std::vector<std::uint8_t>(9, 0)));
    // Twenty zero bytes decode as a management frame (type 0), whose header needs 24 bytes, so
    // parsing fails.
    EXPECT_FALSE(dot11::parse(std::vector<std::uint8_t>(20, 0)))
        << "a management header needs 24 bytes";
}

TEST(Frames, ElementsOfABeaconBody) {
    dot11::MakerInfo info;
    info.flags = dot11::kMakerMixedCell;
    info.name = "Lobby";
    info.ip = {10, 0, 0, 1};
    dot11::Writer w;
    // Timestamp (8), beacon interval (2) and capability (2) make the 12 fixed bytes that
    // `parseElements` is told to skip.
    w.u64(0).u16(100).u16(dot11::kCapEss | dot11::kCapPrivacy);
    // Rates in the second list are marked basic with the high bit: 2 and 4 become 0x82 and 0x84.
    w.ssid("corvex").rates(dot11::flagRates({2, 4, 11, 22}, {2, 4}));
    std::uint8_t ds = 6;
    w.element(dot11::kIeDsParameter, std::span(&ds, 1));
    // The second byte of the TIM element is the DTIM period, read back as 3.
    std::uint8_t tim[4] = {0, 3, 0, 0};
    w.element(dot11::kIeTim, tim);
    w.element(dot11::kIeVendor, dot11::makerElement(info));
    w.u8(dot11::kIeSsid).u8(40);  // a truncated element at the end is ignored
    auto body = w.take();
    auto e = dot11::parseElements(body, 12);
    EXPECT_EQ(e.ssid, "corvex");
    EXPECT_EQ(e.rates, (std::vector<std::uint8_t>{0x82, 0x84, 11, 22}));
    EXPECT_EQ(dot11::unflagRates(e.rates), (std::vector<std::uint8_t>{2, 4, 11, 22}));
    EXPECT_EQ(e.channel, 6);
    EXPECT_EQ(e.dtimPeriod, 3);
    ASSERT_TRUE(e.maker);
    EXPECT_EQ(e.maker->name, "Lobby");
    EXPECT_EQ(e.maker->ip, (Ipv4Address{10, 0, 0, 1}));
    EXPECT_EQ(e.maker->flags, dot11::kMakerMixedCell);
}

TEST(Frames, EthernetConversion) {
    MacAddress a = mac("00:1D:7A:00:00:01"), b = mac("00:1D:7A:00:00:02");
    // Ethernet II: carried behind an LLC/SNAP header.
    auto eth = testing::ethernet(a, b, 0x0800, {1, 2, 3, 4});
    auto conv = dot11::fromEthernet(eth);
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->destination, a);
    EXPECT_EQ(conv->source, b);
    // The body is the LLC/SNAP header AA AA 03 00 00 00, then the EtherType 08 00, then the
    // payload.
    EXPECT_EQ(conv->body, (std::vector<std::uint8_t>{0xAA, 0xAA, 3, 0, 0, 0, 8, 0, 1, 2, 3, 4}));
    EXPECT_EQ(dot11::toEthernet(a, b, conv->body), eth);
    // 802.3 with a length: the LLC payload goes as it is, padding dropped.
    auto llc = testing::ethernet(a, b, 5, {0x42, 0x42, 3, 9, 9, 0, 0, 0});
    conv = dot11::fromEthernet(llc);
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->body, (std::vector<std::uint8_t>{0x42, 0x42, 3, 9, 9}));
    auto back = dot11::toEthernet(a, b, conv->body);
    // Converting back writes the length, 5, in the type/length field.
    EXPECT_EQ(back[12], 0);
    EXPECT_EQ(back[13], 5);
    // Thirteen bytes are less than the 14-byte Ethernet header.
    EXPECT_FALSE(dot11::fromEthernet(std::vector<std::uint8_t>(13, 0)));
    EXPECT_EQ(dot11::formatMac(a), "00:1D:7A:00:00:01");
    EXPECT_FALSE(dot11::parseMac("00:1D:7A:00:00"));
    EXPECT_FALSE(dot11::parseMac("00:1D:7A:00:00:0G"));
}

// Reads the whole file as bytes.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AirCaptureFile, PcapWithRadiotapInTimeOrder) {
    TempDir dir("corvex-capture-");
    auto path = dir / "air.pcap";
    auto ackA = dot11::ack(mac("00:1D:7A:00:00:01"));
    auto ackB = dot11::ack(mac("00:1D:7A:00:00:02"));
    {
        AirCapture cap(path);
        // Fields from the checks below: time in µs, MPDU, rate in 500 kbit/s units, channel,
        // signal and noise in dBm, short preamble.
        CapturedFrame late{2'500'000, ackA, 22, 6, -40, -96, false};
        CapturedFrame early{2'400'000, ackB, 4, 14, -70, -96, true};
        cap.record(late);
        cap.record(early);  // written before `late` although recorded after it
    }
    auto b = readFile(path);
    // A 24-byte file header, then two records of 16 (record header) + 16 (radiotap) + 10 (ACK) + 4
    // (FCS) bytes: 116 bytes.
    ASSERT_EQ(b.size(), 24u + 2 * (16 + 16 + 10 + 4));
    EXPECT_EQ(loadLe32(b, 0), 0xA1B2C3D4u);
    EXPECT_EQ(loadLe32(b, 20), AirCapture::kLinkTypeRadiotap);
    // First record: the earlier frame, 2.4 s after the capture epoch.
    EXPECT_EQ(loadLe32(b, 24), AirCapture::kEpochSeconds + 2);
    // 2 400 000 µs splits into 2 s past the epoch and 400 000 µs.
    EXPECT_EQ(loadLe32(b, 28), 400'000u);
    // Captured length 30 = radiotap 16 + ACK 10 + FCS 4.
    EXPECT_EQ(loadLe32(b, 32), 30u);
    // The radiotap header starts after the 24-byte file header and the 16-byte record header.
    const std::size_t rt = 40;
    EXPECT_EQ(b[rt + 2], 16);               // radiotap length
    EXPECT_EQ(loadLe32(b, rt + 4), 0x6Eu);  // flags, rate, channel, signal, noise
    EXPECT_EQ(b[rt + 8], 0x12);             // FCS at end, short preamble
    EXPECT_EQ(b[rt + 9], 4);                // 2 Mbit/s
    EXPECT_EQ(loadLe16(b, rt + 10), 2484);  // channel 14
    EXPECT_EQ(static_cast<std::int8_t>(b[rt + 14]), -70);
    std::vector<std::uint8_t> mpdu(b.begin() + rt + 16, b.begin() + rt + 26);
    EXPECT_EQ(mpdu, ackB);
    // The FCS written after the MPDU is the CRC-32 of the ACK bytes.
    EXPECT_EQ(loadLe32(b, rt + 26), crc32(ackB));
}

TEST(AirCaptureFile, UnwritablePathIsReported) {
    try {
        AirCapture cap("/nonexistent-dir/sub/air.pcap");
        FAIL() << "no error for an unwritable capture";
    } catch (const std::runtime_error& e) {
        // The error message must name the path that could not be opened.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/sub/air.pcap"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvex::sim
