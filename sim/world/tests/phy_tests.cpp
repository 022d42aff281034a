// The physical layer model: loss by SNR and rate, channel overlap, path loss,
// air time, rate selection, the signal scale, and the WEP primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/radio.h"
#include "sim/world/phy.h"
#include "sim/world/wep.h"

namespace corvex::sim {
namespace {

// Both checks use 1000-byte frames. For each rate, the error rate may never rise as SNR climbs
// from -5 to 40 dB. At each even SNR from 0 to 20 dB, each entry of rates must lose at least as
// many frames as the entry before it.
TEST(PacketErrorRate, FallsWithSnrAndRisesWithRate) {
    const std::uint8_t rates[] = {phy::kRate1, phy::kRate2, phy::kRate5_5, phy::kRate11};
    for (std::uint8_t rate : rates) {
        // The first comparison passes only if the error rate at -5 dB is at most 1.0, so this also
        // bounds the result like a probability.
        double previous = 1.0;
        for (int snr = -5; snr <= 40; ++snr) {
            double per = phy::packetErrorRate(snr, rate, 1000);
            EXPECT_LE(per, previous) << "rate " << int(rate) << " snr " << snr;
            previous = per;
        }
    }
    for (int snr = 0; snr <= 20; snr += 2) {
        // Each index is compared with the one before it, so rates must stay listed in the order in
        // which error rates are expected to rise.
        for (std::size_t i = 1; i < std::size(rates); ++i) {
            EXPECT_GE(phy::packetErrorRate(snr, rates[i], 1000),
                      phy::packetErrorRate(snr, rates[i - 1], 1000))
                << "snr " << snr;
        }
    }
}

TEST(PacketErrorRate, TableOfOperatingPoints) {
    struct Case {
        double snr;
        std::uint8_t rate;
        std::size_t bytes;
        // Both bounds are inclusive: a case passes only when atLeast <= per <= atMost.
        double atLeast, atMost;
    } cases[] = {
        {30, phy::kRate11, 1500, 0.0, 1e-6},  // close to the access point
        {14, phy::kRate11, 1500, 0.0, 0.05},  // 11 Mbit/s still works
        {8, phy::kRate11, 1500, 0.9, 1.0},    // too weak for CCK at 11 Mbit/s
        {8, phy::kRate1, 1500, 0.0, 0.01},    // ... while 1 Mbit/s gets through
        {2, phy::kRate2, 1500, 0.95, 1.0},
        {10, phy::kRate11, 100, 0.0, 0.9},  // short frames survive more often
    };
    for (const auto& c : cases) {
        double per = phy::packetErrorRate(c.snr, c.rate, c.bytes);
        EXPECT_GE(per, c.atLeast) << c.snr << " dB, rate " << int(c.rate);
        EXPECT_LE(per, c.atMost) << c.snr << " dB, rate " << int(c.rate);
    }
    // This uses the same SNR and rate as the 100-byte row and checks directly that frame length
    // alone raises the error rate. The row's wide 0 to 0.9 band cannot show that.
    EXPECT_LT(phy::packetErrorRate(10, phy::kRate11, 100),
              phy::packetErrorRate(10, phy::kRate11, 1500));
}

TEST(Channels, OverlapOf22MHzChannels) {
    // A channel compared with itself must give exactly 0 dB.
    EXPECT_EQ(phy::channelOverlapDb(6, 6), 0.0);
    double previous = 0.0;
    // Moving the second channel from 7 to 10 must raise the value strictly at every step. Swapping
    // the arguments must give the same value, so the function is symmetric.
    for (std::uint16_t other = 7; other <= 10; ++other) {
        double o = phy::channelOverlapDb(6, other);
        EXPECT_GT(o, previous);
        EXPECT_EQ(o, phy::channelOverlapDb(other, 6));
        previous = o;
    }
    // Channels five apart (1 and 6, 6 and 11) must reach at least kNoOverlapDb. Channels 1 and 3
    // still contend, while 1 and 6 do not.
    EXPECT_GE(phy::channelOverlapDb(1, 6), phy::kNoOverlapDb);
    EXPECT_GE(phy::channelOverlapDb(6, 11), phy::kNoOverlapDb);
    EXPECT_TRUE(phy::channelsContend(1, 3));
    EXPECT_FALSE(phy::channelsContend(1, 6));
    // Channels 1 to 13 lie 5 MHz apart from 2412 MHz, so channel 13 is 2412 + 12 * 5 = 2472.
    // Channel 14 sits outside that spacing at 2484.
    EXPECT_EQ(phy::channelFrequencyMhz(1), 2412);
    EXPECT_EQ(phy::channelFrequencyMhz(13), 2472);
    EXPECT_EQ(phy::channelFrequencyMhz(14), 2484);
}

TEST(PathLoss, GrowsWithDistance) {
    // The expectations fit 40 + 10 * 3 * log10(d): 1 m gives 40 dB and 10 m gives 40 + 30 = 70 dB.
    // Anything under 1 m is clamped to the 1 m value.
    EXPECT_DOUBLE_EQ(phy::pathLossDb(1.0, 3.0, 40.0), 40.0);
    EXPECT_DOUBLE_EQ(phy::pathLossDb(0.1, 3.0, 40.0), 40.0);  // closer than 1 m counts as 1 m
    EXPECT_NEAR(phy::pathLossDb(10.0, 3.0, 40.0), 70.0, 1e-9);
    double previous = 0.0;
    // Distances grow by a factor of 1.5 up to just under 200 m, and each step must raise the loss
    // strictly.
    for (double d = 1.0; d < 200.0; d *= 1.5) {
        double loss = phy::pathLossDb(d, 3.0, 40.0);
        EXPECT_GT(loss, previous);
        previous = loss;
    }
}

TEST(Airtime, FramesAtEachRate) {
    // 1536-byte MPDU with FCS: long preamble plus 1536 * 8 bits at the rate.
    EXPECT_EQ(phy::frameAirtime(1536, phy::kRate11, false), 192u + 1118u);
    EXPECT_EQ(phy::frameAirtime(1536, phy::kRate1, false), 192u + 12288u);
    // A 14-byte frame is 112 bits, which takes 56 us at 2 bits per microsecond. On top of that
    // comes a 192 us long preamble, or 96 us with the short flag.
    EXPECT_EQ(phy::frameAirtime(14, phy::kRate2, false), 192u + 56u);
    EXPECT_EQ(phy::frameAirtime(14, phy::kRate2, true), 96u + 56u);
    EXPECT_EQ(phy::frameAirtime(14, phy::kRate1, true),
              192u + 112u);  // no short preamble at 1 Mbit/s
    // The window goes 31, 63, ..., doubling plus one per retry. Since (32 << 10) - 1 would be
    // 32767, the value 1023 for retry 10 shows a ceiling.
    EXPECT_EQ(phy::contentionWindow(0), 31u);
    EXPECT_EQ(phy::contentionWindow(1), 63u);
    EXPECT_EQ(phy::contentionWindow(10), 1023u);
    // The response to an 11 Mbit/s frame comes at kRate2, taken from the basic set. A 1 Mbit/s
    // frame is answered at kRate1, so the response is never faster than the frame it answers.
    EXPECT_EQ(phy::controlResponseRate(phy::kRate11, {2, 4}), phy::kRate2);
    EXPECT_EQ(phy::controlResponseRate(phy::kRate1, {2, 4}), phy::kRate1);
}

TEST(RateSelection, FollowsSnr) {
    const std::vector<std::uint8_t> all{2, 4, 11, 22};
    struct Case {
        double snr;
        std::uint8_t rate;
    } cases[] = {{40, 22}, {11, 22}, {9, 11}, {8, 4}, {5, 2}, {-10, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(phy::selectRate(c.snr, all), c.rate) << c.snr << " dB";
        // The order of the list and repeated rates make no difference.
        EXPECT_EQ(phy::selectRate(c.snr, {11, 2, 22, 4, 11}), c.rate) << c.snr << " dB";
    }
    // A single-rate list returns that rate even at high SNR. At -10 dB with only 11 and 22, the
    // slower of the two is picked. An empty list gives 0.
    EXPECT_EQ(phy::selectRate(40, {4}), 4);
    EXPECT_EQ(phy::selectRate(-10, {11, 22}), 11);
    EXPECT_EQ(phy::selectRate(40, {}), 0);
}

TEST(SignalScale, TableAndLevelsAgree) {
    // The raw table image must be exactly kSize bytes before it is copied into a
    // SignalStrengthTable.
    const auto image = signalStrengthTableRecord();
    ASSERT_EQ(image.size(), SignalStrengthTable::kSize);
    SignalStrengthTable table;
    std::copy(image.begin(), image.end(), table.data());
    EXPECT_TRUE(table.hasValidLength());
    // Each level from -99 to -31 dBm maps to a raw value whose entry stores the level as a
    // positive number, hence the comparison with -dbm.
    for (int dbm = -99; dbm <= -31; ++dbm) {
        std::uint16_t raw = rawStrengthFromDbm(dbm);
        EXPECT_EQ(table.entry(raw)->dbm, -dbm) << dbm;  // the table shows the level it came from
    }
    // Raw value 255 reads as 100 percent, and a weaker level must give a smaller raw value.
    EXPECT_EQ(table.entry(255)->percent, 100);
    EXPECT_LT(rawStrengthFromDbm(-80), rawStrengthFromDbm(-50));
    // These points fit 3.2 per dB clamped to 0..128: 20 dB gives 64, -3 dB clamps to 0, and 60 dB
    // (192 before clamping) gives 128.
    EXPECT_EQ(phy::qualityFromSnr(-3), 0);
    EXPECT_EQ(phy::qualityFromSnr(20), 64);
    EXPECT_EQ(phy::qualityFromSnr(60), 128);
}

TEST(Wep, KnownAnswers) {
    // RC4 with the key "Key" over "Plaintext".
    std::uint8_t data[9];
    std::memcpy(data, "Plaintext", 9);
    const std::uint8_t k[] = {'K', 'e', 'y'};
    // rc4 works in place, replacing the plaintext with ciphertext of the same length.
    wep::rc4(k, data);
    const std::uint8_t expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(0, std::memcmp(data, expected, 9));
}

TEST(Wep, SealAndOpenWithTheRightKeyOnly) {
    // Only slot 1 holds a key. decrypt chooses the slot from the key index carried in the sealed
    // frame.
    std::array<WepKey, 4> keys{};
    keys[1] = *wep::parseKey("01:02:03:04:05");
    std::vector<std::uint8_t> plain = {0xAA, 0xAA, 3, 0, 0, 0, 8, 0, 1, 2, 3};
    // The arguments are the key, key index 1, a three-byte IV, and the payload.
    auto sealed = wep::encrypt(keys[1], 1, {0x10, 0x20, 0x30}, plain);
    ASSERT_EQ(sealed.size(), plain.size() + wep::kOverheadBytes);
    EXPECT_EQ(wep::keyIndexOf(sealed), 1);
    // The four leading bytes are the IV and key index, and the four trailing bytes follow the
    // payload. Everything between must no longer read as the plaintext.
    EXPECT_NE(std::vector<std::uint8_t>(sealed.begin() + 4, sealed.end() - 4), plain);
    auto opened = wep::decrypt(keys, sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);

    std::array<WepKey, 4> other = keys;
    // Flipping one bit of the last key byte changes the keystream, so the decrypted check value no
    // longer matches.
    other[1].bytes[4] ^= 1;
    EXPECT_FALSE(wep::decrypt(other, sealed)) << "a different key must fail the ICV";
    std::array<WepKey, 4> none{};
    EXPECT_FALSE(wep::decrypt(none, sealed)) << "no key at that index";
    auto damaged = sealed;
    // Byte 6 lies inside the encrypted payload, and one flipped bit there must fail the integrity
    // check.
    damaged[6] ^= 0x40;
    EXPECT_FALSE(wep::decrypt(keys, damaged));

    // parseKey accepts 13 bytes of plain hex and 5 bytes with colons. It rejects 3-byte input and
    // non-hex digits. formatKey writes colon-separated pairs.
    EXPECT_EQ(wep::parseKey("0102030405060708090a0b0c0d")->length, 13);
    EXPECT_FALSE(wep::parseKey("010203"));
    EXPECT_FALSE(wep::parseKey("01020304zz"));
    EXPECT_EQ(wep::formatKey(keys[1]), "01:02:03:04:05");
}

}  // namespace
}  // namespace corvex::sim
