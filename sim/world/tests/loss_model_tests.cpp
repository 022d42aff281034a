// Loss from the error-rate equations of the 802.11b modulations: the bit
// error rates against their closed and series forms, the SINR at which a
// 1500-byte frame loses one in ten at each rate, the PLCP header at its own
// rate, and the interference other frames on the air add at a receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/world/air.h"
#include "sim/world/frames.h"
#include "sim/world/phy.h"
#include "sim/world/rng.h"
#include "sim/world/testing/world_fixture.h"

namespace corvex::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

double q(double x) {
    return 0.5 * std::erfc(x / std::sqrt(2.0));
}

// Marcum's Q1(a, b) by its Bessel series, summed with exponentially scaled
// terms; good while a·b stays below a few hundred.
double marcumQ1(double a, double b) {
    const double x = a * b;
    double sum = 0.0;
    for (int k = 0; k < 400; ++k) {
        const double term = std::pow(a / b, k) * std::cyl_bessel_i(k, x);
        sum += term;
        if (k > 10 && term < 1e-18 * sum)
            break;
    }
    return std::exp(-(a * a + b * b) / 2.0) * sum;
}

// Gray-coded DQPSK in its Marcum form.
double dqpskReference(double ebN0) {
    const double a = std::sqrt(2.0 * ebN0 * (1.0 - std::sqrt(0.5)));
    const double b = std::sqrt(2.0 * ebN0 * (1.0 + std::sqrt(0.5)));
    return marcumQ1(a, b) - 0.5 * std::cyl_bessel_i(0, a * b) * std::exp(-(a * a + b * b) / 2.0);
}

// CCK's codeword bits by the union bound, the code built in quarter turns:
// chip phases p2+p3+p4, p3+p4, p2+p4, p4+2, p2+p3, p3, p2+2, 0 (the two
// negated chips are half a turn more). Squared distance of two chips a and b
// quarter turns apart: 2 - 2·cos(pi/2·(a - b)).
double cckCodewordBer(double ecN0, bool fullRate) {
    struct Word {
        unsigned bits;
        int quarters[8];
    };
    std::vector<Word> words;
    auto make = [](unsigned bits, int p2, int p3, int p4) {
        return Word{bits, {p2 + p3 + p4, p3 + p4, p2 + p4, p4 + 2, p2 + p3, p3, p2 + 2, 0}};
    };
    unsigned bitsPerWord = fullRate ? 6 : 2;
    if (fullRate) {
        for (unsigned b = 0; b < 64; ++b)
            words.push_back(make(b, b & 3, (b >> 2) & 3, (b >> 4) & 3));
    } else {
        for (unsigned b = 0; b < 4; ++b)
            words.push_back(make(b, 2 * (b & 1) + 1, 0, 2 * ((b >> 1) & 1)));
    }
    const int chipDistance[4] = {0, 2, 4, 2};
    double sum = 0.0;
    for (const auto& x : words) {
        for (const auto& y : words) {
            if (x.bits == y.bits)
                continue;
            int d2 = 0;
            for (int c = 0; c < 8; ++c)
                d2 += chipDistance[((x.quarters[c] - y.quarters[c]) % 4 + 4) % 4];
            sum += std::popcount(x.bits ^ y.bits) * q(std::sqrt(d2 * ecN0 / 2.0));
        }
    }
    return std::min(0.5, sum / (static_cast<double>(words.size()) * bitsPerWord));
}

// The bit error rate of each rate after the receiver's implementation loss,
// from the forms above.
double referenceBer(double sinrDb, std::uint8_t rate) {
    const double g = std::pow(10.0, (sinrDb - phy::kImplementationLossDb) / 10.0);
    switch (rate) {
        case phy::kRate1:
            return 0.5 * std::exp(-11.0 * g);
        case phy::kRate2:
            return dqpskReference(5.5 * g);
        case phy::kRate5_5:
            return (2 * dqpskReference(4.0 * g) + 2 * cckCodewordBer(g, false)) / 4.0;
        default:
            return (2 * dqpskReference(4.0 * g) + 6 * cckCodewordBer(g, true)) / 8.0;
    }
}

double referencePer(double sinrDb, std::uint8_t rate, std::size_t bytes) {
    const double header = referenceBer(sinrDb, phy::kRate1);
    const double body = referenceBer(sinrDb, rate);
    return 1.0 - std::pow(1.0 - header, 48.0) * std::pow(1.0 - body, 8.0 * bytes);
}

double referenceTenPercentPoint(std::uint8_t rate, std::size_t bytes) {
    double lo = -10.0, hi = 30.0;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2.0;
        (referencePer(mid, rate, bytes) > 0.1 ? lo : hi) = mid;
    }
    return (lo + hi) / 2.0;
}

TEST(ErrorRateEquations, ModulationsAgreeWithTheirClosedAndSeriesForms) {
    for (double ebN0Db : {-5.0, 0.0, 3.0, 6.0, 9.0, 11.0}) {
        const double g = std::pow(10.0, ebN0Db / 10.0);
        EXPECT_DOUBLE_EQ(phy::dbpskBitErrorRate(g), 0.5 * std::exp(-g)) << ebN0Db;
        const double dqpsk = dqpskReference(g);
        EXPECT_NEAR(phy::dqpskBitErrorRate(g), dqpsk, 1e-6 * dqpsk) << ebN0Db;
        for (bool full : {false, true}) {
            // Two bits by DQPSK over the 8-chip symbol, the rest by codeword.
            const double bits = full ? 8.0 : 4.0;
            const double expected =
                (2 * dqpskReference(4.0 * g) + (bits - 2) * cckCodewordBer(g, full)) / bits;
            EXPECT_NEAR(phy::cckBitErrorRate(g, full), expected, 1e-6 * expected)
                << ebN0Db << (full ? " at 11 Mbit/s" : " at 5.5 Mbit/s");
        }
    }
    EXPECT_DOUBLE_EQ(phy::dbpskBitErrorRate(0.0), 0.5);
    EXPECT_NEAR(phy::dqpskBitErrorRate(0.0), 0.5, 1e-9);
    EXPECT_EQ(phy::dqpskBitErrorRate(1e6), 0.0) << "no overflow far above the threshold";
    // The 5.5 Mbit/s codewords are orthogonal: 2·Q(sqrt(8·Ec/N0)) per bit.
    EXPECT_NEAR(cckCodewordBer(1.0, false), 2.0 * q(std::sqrt(8.0)), 1e-15);
}

TEST(ErrorRateEquations, TenPercentLossPointsOfA1500ByteFrame) {
    // SINR (dB) at which each rate loses one 1500-byte frame in ten. The
    // world's derived figures (documented with the world) and the equations
    // evaluated apart must agree within half a dB; the derived ones put
    // the sensitivities at the noise floor of -96 dBm near -93, -88, -87
    // and -86 dBm.
    struct Case {
        std::uint8_t rate;
        double documentedDb;
    } cases[] = {
        {phy::kRate1, 3.0}, {phy::kRate2, 7.6}, {phy::kRate5_5, 8.7}, {phy::kRate11, 10.2}};
    for (const auto& c : cases) {
        const double derived = phy::sinrForLoss(0.1, c.rate, 1500);
        EXPECT_NEAR(derived, referenceTenPercentPoint(c.rate, 1500), 0.5) << int(c.rate);
        EXPECT_NEAR(derived, c.documentedDb, 0.1) << int(c.rate);
        EXPECT_NEAR(phy::packetErrorRate(derived, c.rate, 1500), 0.1, 1e-6);
    }
}

TEST(ErrorRateEquations, TableOfSinrPointsPerRate) {
    // Loss of a 1500-byte frame with a long preamble, from the equations.
    struct Case {
        double sinrDb;
        std::uint8_t rate;
        double atLeast, atMost;
    } cases[] = {
        {1.0, phy::kRate1, 0.99, 1.0},     {2.0, phy::kRate1, 0.5, 0.75},
        {4.0, phy::kRate1, 0.001, 0.01},   {6.0, phy::kRate1, 0.0, 1e-5},
        {6.0, phy::kRate2, 0.85, 0.95},    {7.0, phy::kRate2, 0.25, 0.4},
        {9.0, phy::kRate2, 0.001, 0.005},  {7.0, phy::kRate5_5, 0.8, 0.95},
        {8.0, phy::kRate5_5, 0.25, 0.4},   {10.0, phy::kRate5_5, 0.002, 0.008},
        {9.0, phy::kRate11, 0.65, 0.85},   {10.0, phy::kRate11, 0.1, 0.2},
        {11.0, phy::kRate11, 0.005, 0.02}, {14.0, phy::kRate11, 0.0, 1e-6},
    };
    for (const auto& c : cases) {
        const double per = phy::packetErrorRate(c.sinrDb, c.rate, 1500);
        EXPECT_GE(per, c.atLeast) << c.sinrDb << " dB, rate " << int(c.rate);
        EXPECT_LE(per, c.atMost) << c.sinrDb << " dB, rate " << int(c.rate);
        EXPECT_NEAR(per, referencePer(c.sinrDb, c.rate, 1500), 1e-6 + 1e-4 * per);
    }
}

TEST(ErrorRateEquations, PlcpHeaderAtItsOwnRate) {
    // After a short preamble the header goes at 2 Mbit/s and is lost more
    // easily than at 1 Mbit/s: it shows on short frames at low SINR.
    const double longPer = phy::packetErrorRate(6.0, phy::kRate2, phy::kAckBytes, false);
    const double shortPer = phy::packetErrorRate(6.0, phy::kRate2, phy::kAckBytes, true);
    EXPECT_GT(shortPer, longPer * 1.3);
    // The 1 Mbit/s header alone: 48 bits of DBPSK.
    const double headerOnly = 1.0 - std::pow(1.0 - phy::bitErrorRate(1.0, phy::kRate1), 48.0);
    EXPECT_NEAR(phy::packetErrorRate(1.0, phy::kRate1, 0), headerOnly, 1e-12);
    // Longer frames lose more.
    EXPECT_LT(phy::packetErrorRate(10.0, phy::kRate11, 100),
              phy::packetErrorRate(10.0, phy::kRate11, 1500));
}

// A node of the air for the interference tests.
class Node final : public AirNode {
  public:
    Node(std::string name, const char* address, Position at, std::uint16_t channel)
        : name_(std::move(name)), address_(testing::mac(address)), at_(at), channel_(channel) {}
    const std::string& nodeName() const override { return name_; }
    MacAddress nodeAddress() const override { return address_; }
    Position nodePosition() const override { return at_; }
    double txPowerDbm() const override { return 15.0; }
    bool radioOn() const override { return true; }
    std::uint16_t tunedChannel() const override { return channel_; }
    void onFrame(const dot11::Frame&, const RxInfo& rx) override { sinr.push_back(rx.snrDb); }
    void onFrameError(const RxInfo& rx) override { sinr.push_back(rx.snrDb); }
    void moveTo(Position p) { at_ = p; }
    std::vector<double> sinr;

  private:
    std::string name_;
    MacAddress address_;
    Position at_;
    std::uint16_t channel_;
};

std::vector<std::uint8_t> dataFrame(const MacAddress& to, const MacAddress& from,
                                    std::size_t body) {
    dot11::Header h;
    h.type = dot11::kTypeData;
    h.addr1 = to;
    h.addr2 = from;
    h.addr3 = from;
    dot11::Writer w;
    w.header(h);
    std::vector<std::uint8_t> payload(body, 0x5A);
    w.bytes(payload);
    return w.take();
}

TEST(Interference, OtherFramesOnTheAirLowerTheSinr) {
    // A sends short frames at 11 Mbit/s on channel 1 to R 10 m away (-55 dBm).
    // B, on channel 4 (too far apart to defer to A, heard 14.3 dB weaker),
    // keeps the air busy with long broadcast frames at 1 Mbit/s from where
    // it stands. Near R it drowns most of A's frames; far off it does not.
    struct Case {
        const char* where;
        Position b;
        std::size_t atLeast, atMost;  // of A's 200 frames acknowledged
    } cases[] = {
        {"B silent", {0, 0}, 190, 200},
        {"B 300 m away", {300, 0}, 190, 200},
        {"B 2 m from R", {12, 0}, 0, 60},
    };
    for (const auto& c : cases) {
        VirtualClock clock;
        Rng rng(3);
        Air air(clock, rng, AirConfig{});
        Node a("A", "02:00:00:00:00:0A", {0, 0}, 1);
        Node r("R", "02:00:00:00:00:0B", {10, 0}, 1);
        Node b("B", "02:00:00:00:00:0C", c.b, 4);
        air.attach(a);
        air.attach(r);
        air.attach(b);
        const bool bSends = std::string(c.where) != "B silent";
        for (int i = 0; bSends && i < 40; ++i) {
            TxRequest burst;
            burst.mpdu = dataFrame(dot11::kBroadcast, b.nodeAddress(), 1500);
            burst.rate = phy::kRate1;
            burst.channel = 4;
            air.send(b, std::move(burst));
        }
        std::size_t acknowledged = 0;
        for (int i = 0; i < 200; ++i) {
            TxRequest frame;
            frame.mpdu = dataFrame(r.nodeAddress(), a.nodeAddress(), 100);
            frame.rate = phy::kRate11;
            frame.channel = 1;
            frame.done = [&acknowledged](const TxOutcome& o) { acknowledged += o.acknowledged; };
            air.send(a, std::move(frame));
        }
        clock.advance(500'000);
        EXPECT_GE(acknowledged, c.atLeast) << c.where;
        EXPECT_LE(acknowledged, c.atMost) << c.where;
        ASSERT_FALSE(r.sinr.empty()) << c.where;
        // A alone: -55 dBm over the -96 dBm floor; under B: B's -48.3 dBm.
        EXPECT_NEAR(*std::min_element(r.sinr.begin(), r.sinr.end()),
                    bSends && c.b.x == 12 ? -6.7 : 41.0, 0.5)
            << c.where;
    }
}

TEST(Interference, TheAirLosesFramesAsTheEquationsSay) {
    // 1000 frames of 1500 bytes (with FCS) at each rate, no retries, at the
    // SINR where the equations lose one in ten.
    for (std::uint8_t rate : {phy::kRate1, phy::kRate2, phy::kRate5_5, phy::kRate11}) {
        VirtualClock clock;
        Rng rng(11);
        Air air(clock, rng, AirConfig{});
        Node a("A", "02:00:00:00:00:0A", {0, 0}, 1);
        Node r("R", "02:00:00:00:00:0B", {10, 0}, 1);
        air.attach(a);
        air.attach(r);
        const double sinr = phy::sinrForLoss(0.1, rate, 1500);
        air.setSignalScript(a, r, {{0, -96.0 + sinr}});
        constexpr int kFrames = 1000;
        int acknowledged = 0;
        for (int i = 0; i < kFrames; ++i) {
            TxRequest frame;
            frame.mpdu = dataFrame(r.nodeAddress(), a.nodeAddress(),
                                   1500 - dot11::kHeaderBytes - dot11::kFcsBytes);
            frame.rate = rate;
            frame.channel = 1;
            frame.done = [&acknowledged](const TxOutcome& o) { acknowledged += o.acknowledged; };
            air.send(a, std::move(frame));
        }
        clock.advance(20'000'000);
        // The ACK (14 bytes at a basic rate) is lost far less often.
        const double lost = 1.0 - static_cast<double>(acknowledged) / kFrames;
        EXPECT_NEAR(lost, 0.1, 0.03) << "rate " << int(rate) << " at " << sinr << " dB";
    }
}

}  // namespace
}  // namespace corvex::sim
