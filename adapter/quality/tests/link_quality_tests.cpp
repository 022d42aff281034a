// The program-wide scale: maxima, the beacon rule, the signal-strength table
// and its usable flag, the radio-off flag, the live test and what one refresh
// feeds to the meters and the rating box.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "adapter/quality/link_quality.h"

namespace corvex::quality {
namespace {

// Every jitter draw is 13, so the jitter added is 13 % 5 = 3.
constexpr std::uint32_t kJitterDraw = 13;
constexpr unsigned kJitter = 3;

// Every draw returns 13, so each computed beacon quality gets exactly 3 added and expected values
// can be written as plain sums.
JitterSource fixedJitter() {
    return [] { return kJitterDraw; };
}

// Sets the length to the full size and only the sent, heard and elapsed-microsecond counters, the
// three the beacon rule takes differences of between two records.
Statistics32 beaconStats(std::uint32_t sent, std::uint32_t heard, std::uint32_t micros) {
    Statistics32 stats;
    stats.setLength(Statistics32::kSize);
    stats.setValue(Statistics32::kTxBeacons, sent);
    stats.setValue(Statistics32::kRxBeacons, heard);
    stats.setValue(Statistics32::kElapsedMicros, micros);
    return stats;
}

// The length field is set apart from the contents, so a fully filled table can still fail the
// length check (512, 513). Entry i holds bar i x 100 / 255 and magnitude 100 - i x 70 / 255: entry
// 0 is {0, 100}, entry 255 is {100, 30}.
SignalStrengthTable tableOfLength(std::uint16_t length) {
    SignalStrengthTable table;
    table.setLength(length);
    for (std::size_t i = 0; i < SignalStrengthTable::kEntries; ++i) {
        table.setEntry(i, {static_cast<std::uint8_t>(i * 100 / 255),
                           static_cast<std::uint8_t>(100 - i * 70 / 255)});
    }
    return table;
}

// A full-length capability record carrying just the given hardware and software bits.
CapsRecord capsWith(std::uint16_t hardware, std::uint16_t software) {
    CapsRecord caps;
    caps.setLength(CapsRecord::kSize);
    caps.setHardwareCaps(hardware);
    caps.setSoftwareCaps(software);
    return caps;
}

// Each test gets a fresh fixture: associated in infrastructure mode, beacon period 100, DTIM
// period 1, no capability bits (so strength is raw against the maximum and quality is beacon
// based), and maxima at their starting 50 and 128.
class LinkQualityScaleTest : public testing::Test {
  protected:
    LinkQualityScaleTest() {
        status.setLength(StatusRecord::kSize);
        status.setModeFlags(statusmode::kAssociated);
        status.setBeaconPeriod(100);
        status.setDtimPeriod(1);
        config.setOperatingMode(opmode::kInfrastructure);
    }

    // Sets the raw strength before evaluating, so every call also raises the shared strength
    // maximum.
    unsigned strength(ScaleUser user, std::uint16_t raw) {
        status.setRawSignalStrength(raw);
        return scale.evaluateStrength(user, status, caps);
    }

    LinkQualityScale scale{fixedJitter()};
    StatusRecord status;
    CapsRecord caps;
    CfgX200 config;
};

// ---- Strength and quality maxima ------------------------------------------

TEST_F(LinkQualityScaleTest, StrengthRaisesTheSharedMaximumFirst) {
    struct Step {
        ScaleUser user;
        std::uint16_t raw;
        unsigned percent;
        std::uint16_t maximum;
    };
    // The maximum learnt by one window carries over to the others.
    for (const Step s : {
             // Traced: 40 x 100 / 50 = 80; raw 60 lifts the maximum to 60 first, giving 100; then
             // 4000 / 60 truncates to 66 and 5900 / 60 to 98, the maximum staying 60 whichever
             // user reads.
             Step{ScaleUser::kStatusReport, 40, 80, 50},
             Step{ScaleUser::kSiteSurvey, 60, 100, 60},
             Step{ScaleUser::kLinktest, 40, 66, 60},
             Step{ScaleUser::kStatusReport, 0, 0, 60},
             Step{ScaleUser::kLinkMeter, 59, 98, 60},
         }) {
        SCOPED_TRACE(s.raw);
        EXPECT_EQ(strength(s.user, s.raw), s.percent);
        EXPECT_EQ(scale.strengthMaximum(), s.maximum);
    }
}

TEST_F(LinkQualityScaleTest, NormalizedStrengthReplacesTheResultAndOnlySomeClamp) {
    caps = capsWith(0, swcaps::kStrengthPercent);
    status.setSignalStrengthPercent(150);
    struct Case {
        ScaleUser user;
        unsigned percent;
    };
    // Raw 10 against maximum 50 would give 20, but the reported 150 replaces it; the status report
    // and site survey show it as it is, the linktest and link meter clamp it to 100.
    for (const Case c : {Case{ScaleUser::kStatusReport, 150}, Case{ScaleUser::kSiteSurvey, 150},
                         Case{ScaleUser::kLinktest, 100}, Case{ScaleUser::kLinkMeter, 100}}) {
        SCOPED_TRACE(static_cast<int>(c.user));
        EXPECT_EQ(strength(c.user, 10), c.percent);
    }
    // The raw strength still raises the maximum.
    EXPECT_EQ(strength(ScaleUser::kStatusReport, 70), 150U);
    EXPECT_EQ(scale.strengthMaximum(), 70);
}

TEST_F(LinkQualityScaleTest, AdapterMeasuredQualityScalesAgainstItsMaximum) {
    caps = capsWith(0, swcaps::kSignalQuality);
    struct Step {
        std::uint16_t raw;
        unsigned percent;
        std::uint16_t maximum;
    };
    // 64 x 100 / 128 = 50; raw 200 raises the maximum to 200 before scaling, so it reads 100, and
    // 100 then reads 50 against the raised maximum.
    for (const Step s : {Step{64, 50, 128}, Step{200, 100, 200}, Step{100, 50, 200}}) {
        SCOPED_TRACE(s.raw);
        status.setSignalQuality(s.raw);
        EXPECT_EQ(scale.evaluateQuality(ScaleUser::kStatusReport, status, caps, config, nullptr),
                  s.percent);
        EXPECT_EQ(scale.qualityMaximum(), s.maximum);
    }
    EXPECT_EQ(scale.lastBeaconQuality(), 0) << "the beacon rule was not run";
}

TEST_F(LinkQualityScaleTest, DebugFiguresRaiseBothMaximaAndIgnoreTheCapabilities) {
    status.setRawSignalStrength(70);
    status.setSignalQuality(64);
    status.setSignalStrengthPercent(5);
    // Raw 70 lifts the strength maximum from 50 to 70 before scaling, so it reads 100; quality 64
    // of 128 reads 50; the normalized strength of 5 is not used.
    const DebugFigures f = scale.debugFigures(status);
    EXPECT_EQ(f.strengthMaximum, 70);
    EXPECT_EQ(f.rawStrength, 70);
    EXPECT_EQ(f.strengthPercent, 100U);
    EXPECT_EQ(f.qualityMaximum, 128);
    EXPECT_EQ(f.rawQuality, 64);
    EXPECT_EQ(f.qualityPercent, 50U);
    // The strength maximum stays 70, so raw 35 now reads 35 x 100 / 70 = 50.
    status.setRawSignalStrength(35);
    EXPECT_EQ(scale.debugFigures(status).strengthPercent, 50U);
}

// ---- Beacon-based quality -------------------------------------------------------

struct BeaconCase {
    const char* name;
    ScaleUser user;
    // Configuration: power save mode, sleep for DTIMs, listen interval, ad hoc.
    std::uint16_t powerSave;
    std::uint16_t sleepDtims;
    std::uint16_t listenInterval;
    bool adHoc;
    // Status: beacon period and DTIM period.
    std::uint16_t beaconPeriod;
    std::uint16_t dtimPeriod;
    // Counter differences over the interval.
    std::uint32_t sent;
    std::uint32_t heard;
    std::uint32_t micros;
    // Expected last beacon quality as stored; kKept = the primed value.
    int stored;
};

// Negative so it cannot collide with any stored 16-bit figure; such a case expects the primed
// value.
constexpr int kKept = -1;

// Lets gtest print a case by its name in failure output instead of its raw bytes.
void PrintTo(const BeaconCase& c, std::ostream* os) {
    *os << c.name;
}

class BeaconRuleTest : public testing::TestWithParam<BeaconCase> {};

// Primes each scale with a known non-zero figure, then applies one case's configuration and
// counter differences and checks both the stored and the shown quality.
TEST_P(BeaconRuleTest, FollowsTheRule) {
    const BeaconCase& c = GetParam();
    LinkQualityScale scale{fixedJitter()};
    StatusRecord status;
    CfgX200 config;

    // Prime: awake, 100 Kus beacons, one second, four beacons heard.
    status.setBeaconPeriod(100);
    status.setDtimPeriod(1);
    config.setOperatingMode(opmode::kInfrastructure);
    // The received and elapsed counters wrap past 2^32 during the interval.
    const std::uint32_t startSent = 1000, startHeard = 0xFFFFFFFEU, startMicros = 4'294'000'000U;
    // The baseline lies 4 heard and 1,000,000 microseconds before the starts, so priming sees 4 of
    // 10 expected beacons and stores 40 + offset + 3. The second sample adds the case's
    // differences to the starts, and most of those sums wrap past 2^32.
    scale.setBeaconBaseline(beaconStats(startSent, startHeard - 4, startMicros - 1'000'000));
    scale.evaluateBeaconQuality(c.user, status, config,
                                beaconStats(startSent, startHeard, startMicros));
    const std::uint16_t primed = scale.lastBeaconQuality();
    // Non-zero, so that a kept figure is told apart from a computed 0.
    ASSERT_EQ(primed, 40 + rulesFor(c.user).beaconOffset + kJitter);

    // Power save 1 sleeps between DTIMs, so DtimSleep expects 3,000,000 / (100 x 3 x 1000) = 10
    // beacons; power save 3 with sleep-for-DTIMs 2 uses the listen interval, 2,000,000 / (200 x
    // 1000) = 10.
    config.setPowerSaveMode(c.powerSave);
    config.setSleepForDtims(c.sleepDtims);
    config.setListenInterval(c.listenInterval);
    // In ad hoc mode the status report adds sent to heard once any was heard: 3 sent + 2 heard = 5
    // of 10 gives 50, while 5 sent and 0 heard stays 0; the link meter and infrastructure mode
    // count only the 2 heard, giving 20.
    config.setOperatingMode(c.adHoc ? opmode::kAdHoc : opmode::kInfrastructure);
    // The configuration's own beacon period never enters the rule.
    config.setBeaconPeriod(7);
    status.setBeaconPeriod(c.beaconPeriod);
    status.setDtimPeriod(c.dtimPeriod);

    // The expected figures hold only if the scale takes the counter differences modulo 2^32, which
    // gives back c.sent, c.heard and c.micros despite the wrap.
    const unsigned shown = scale.evaluateBeaconQuality(
        c.user, status, config,
        beaconStats(startSent + c.sent, startHeard + c.heard, startMicros + c.micros));
    // A kept case expects the primed figure; the shown value is the stored one limited to 100, so
    // 108 stored shows 100.
    const std::uint16_t stored = c.stored == kKept ? primed : static_cast<std::uint16_t>(c.stored);
    EXPECT_EQ(scale.lastBeaconQuality(), stored);
    EXPECT_EQ(shown, std::min<unsigned>(stored, 100));
    EXPECT_EQ(scale.shownBeaconQuality(), shown);
}

// Expected beacons are elapsed microseconds / (period x 1000) and quality is heard x 100 /
// expected, plus offset and jitter. Awake: 5 of 1,000,000 / 100,000 = 10 gives 50 + 5 + 3.
// BaseKeptToSixteenBits: 700 of 1 gives 70000, stored as 70000 mod 65536 = 4464, plus 8.
// DtimProductTakenIn32Bits: 1000 x 100 = 100000 exceeds 16 bits, yet 100,000,000 / 100,000,000
// gives 1 expected, so 1 heard reads 100 + 8.
INSTANTIATE_TEST_SUITE_P(
    LinkQuality, BeaconRuleTest,
    testing::Values(
        // Awake: one beacon every beacon period, 10 expected in a second.
        BeaconCase{"Awake", ScaleUser::kStatusReport, 0, 0, 0, false, 100, 1, 0, 5, 1'000'000,
                   50 + 5 + kJitter},
        BeaconCase{"SurveyAddsOnlyJitter", ScaleUser::kSiteSurvey, 0, 0, 0, false, 100, 1, 0, 5,
                   1'000'000, 50 + kJitter},
        BeaconCase{"MeterAddsFive", ScaleUser::kLinkMeter, 0, 0, 0, false, 100, 1, 0, 5, 1'000'000,
                   50 + 5 + kJitter},
        BeaconCase{"StoredUnclamped", ScaleUser::kLinktest, 0, 0, 0, false, 100, 1, 0, 10,
                   1'000'000, 100 + 5 + kJitter},
        BeaconCase{"BaseKeptToSixteenBits", ScaleUser::kStatusReport, 0, 0, 0, false, 100, 1, 0,
                   700, 100'000, (70000 & 0xFFFF) + 5 + kJitter},
        BeaconCase{"NoneHeardIsZero", ScaleUser::kStatusReport, 0, 0, 0, false, 100, 1, 0, 0,
                   1'000'000, 0},
        BeaconCase{"NoneHeardSurveyIsZero", ScaleUser::kSiteSurvey, 0, 0, 0, false, 100, 1, 0, 0,
                   1'000'000, 0},
        BeaconCase{"NoneHeardMeterIsFiveToNine", ScaleUser::kLinkMeter, 0, 0, 0, false, 100, 1, 0,
                   0, 1'000'000, 5 + kJitter},
        // Nothing expected: the last figure stays, even with no beacon heard.
        BeaconCase{"ExpectedZeroKeeps", ScaleUser::kStatusReport, 0, 0, 0, false, 100, 1, 0, 0,
                   99'999, kKept},
        BeaconCase{"BeaconPeriodZeroKeeps", ScaleUser::kStatusReport, 0, 0, 0, false, 0, 1, 0, 5,
                   1'000'000, kKept},
        // Sleeping between DTIMs: one beacon every beacon period x DTIM period.
        BeaconCase{"DtimSleep", ScaleUser::kStatusReport, 1, 0, 0, false, 100, 3, 0, 5, 3'000'000,
                   50 + 5 + kJitter},
        BeaconCase{"DtimPeriodZeroKeeps", ScaleUser::kStatusReport, 1, 0, 0, false, 100, 0, 0, 5,
                   3'000'000, kKept},
        BeaconCase{"DtimSleepBeaconPeriodZeroKeeps", ScaleUser::kStatusReport, 1, 0, 0, false, 0, 3,
                   0, 5, 3'000'000, kKept},
        BeaconCase{"DtimProductTakenIn32Bits", ScaleUser::kStatusReport, 1, 0, 0, false, 1000, 100,
                   0, 1, 100'000'000, 100 + 5 + kJitter},
        // Sleeping for DTIMs: one beacon every listen interval.
        BeaconCase{"ListenInterval", ScaleUser::kStatusReport, 3, 2, 200, false, 100, 1, 0, 5,
                   2'000'000, 50 + 5 + kJitter},
        BeaconCase{"ListenIntervalZeroKeeps", ScaleUser::kStatusReport, 3, 2, 0, false, 100, 1, 0,
                   5, 2'000'000, kKept},
        // Ad hoc: the station's own beacons count once any was heard.
        BeaconCase{"AdHocOwnBeaconsOnlyIsZero", ScaleUser::kStatusReport, 0, 0, 0, true, 100, 1, 5,
                   0, 1'000'000, 0},
        BeaconCase{"AdHocOwnBeaconsAdded", ScaleUser::kStatusReport, 0, 0, 0, true, 100, 1, 3, 2,
                   1'000'000, 50 + 5 + kJitter},
        BeaconCase{"AdHocMeterIgnoresOwnBeacons", ScaleUser::kLinkMeter, 0, 0, 0, true, 100, 1, 3,
                   2, 1'000'000, 20 + 5 + kJitter},
        BeaconCase{"InfrastructureIgnoresSentBeacons", ScaleUser::kStatusReport, 0, 0, 0, false,
                   100, 1, 3, 2, 1'000'000, 20 + 5 + kJitter}),
    [](const testing::TestParamInfo<BeaconCase>& info) { return std::string(info.param.name); });

TEST(BeaconRuleTest, CountersAreStoredOnEveryRunAndJitterIsTakenModuloFive) {
    std::uint32_t draws[] = {4, 9, 12};
    std::size_t next = 0;
    // The lambda hands out the draws in turn; next counts how many were taken.
    LinkQualityScale scale{[&] { return draws[next++]; }};
    StatusRecord status;
    CfgX200 config;
    config.setOperatingMode(opmode::kInfrastructure);
    // The status beacon period is still 0 here, so the first run has a zero divisor and keeps the
    // initial figure of 0.
    scale.setBeaconBaseline(beaconStats(0, 0, 0));

    // Beacon period 0: the figure is kept, but the counters still move on.
    EXPECT_EQ(scale.evaluateBeaconQuality(ScaleUser::kStatusReport, status, config,
                                          beaconStats(0, 10, 1'000'000)),
              0U);
    // Measured from the counters the kept run stored (10, 1,000,000): 15 and 2,000,000 give 5
    // heard of 10 expected, 50, plus 5 and draw 4.
    status.setBeaconPeriod(100);
    // Measured from the kept run: 5 of 10, not 15 of 20.
    EXPECT_EQ(scale.evaluateBeaconQuality(ScaleUser::kStatusReport, status, config,
                                          beaconStats(0, 15, 2'000'000)),
              50U + 5 + 4);
    EXPECT_EQ(scale.evaluateBeaconQuality(ScaleUser::kStatusReport, status, config,
                                          beaconStats(0, 20, 3'000'000)),
              50U + 5 + 4);  // 9 % 5
    EXPECT_EQ(scale.evaluateBeaconQuality(ScaleUser::kStatusReport, status, config,
                                          beaconStats(0, 25, 4'000'000)),
              50U + 5 + 2);  // 12 % 5
    // Three computed runs took three draws, so the kept first run drew no jitter.
    EXPECT_EQ(next, 3U);
}

TEST(BeaconRuleTest, WithoutAnInjectedSourceTheJitterStaysWithinZeroToFour) {
    LinkQualityScale scale;
    StatusRecord status;
    status.setBeaconPeriod(100);
    CfgX200 config;
    config.setOperatingMode(opmode::kInfrastructure);
    // With the system-seeded source only the jitter is unknown: each second adds 5 heard of 10
    // expected, 50 + 5, so every shown value must lie in 55..59.
    scale.setBeaconBaseline(beaconStats(0, 0, 0));
    for (std::uint32_t second = 1; second <= 50; ++second) {
        const unsigned shown =
            scale.evaluateBeaconQuality(ScaleUser::kStatusReport, status, config,
                                        beaconStats(0, 5 * second, second * 1'000'000));
        ASSERT_GE(shown, 55U);
        ASSERT_LE(shown, 59U);
    }
}

TEST_F(LinkQualityScaleTest, QualityWithoutStatisticsShowsTheLastBeaconQuality) {
    scale.setBeaconBaseline(beaconStats(0, 0, 0));
    const Statistics32 stats = beaconStats(0, 12, 1'000'000);
    // The site survey has no offset: 12 of 10 expected gives 120 + 3 = 123 stored, shown as 100.
    EXPECT_EQ(scale.evaluateQuality(ScaleUser::kSiteSurvey, status, caps, config, &stats), 100U);
    EXPECT_EQ(scale.lastBeaconQuality(), 120 + kJitter);
    // Null statistics keep 123, still shown as 100, until forgetBeaconQuality resets it to 0.
    EXPECT_EQ(scale.evaluateQuality(ScaleUser::kSiteSurvey, status, caps, config, nullptr), 100U);
    scale.forgetBeaconQuality();
    EXPECT_EQ(scale.evaluateQuality(ScaleUser::kSiteSurvey, status, caps, config, nullptr), 0U);
}

// ---- Signal-strength table -------------------------------------------------------

TEST_F(LinkQualityScaleTest, TableUsableFlagByOccasion) {
    enum class Occasion { kStartUp, kReinsertion };
    struct Case {
        Occasion occasion;
        std::optional<std::uint16_t> lengthRead;  // nullopt: the read failed
        bool newerRadio;
        bool usable;
    };
    // Start-up needs the full kSize length and the newer-radio bit; reinsertion needs only the
    // length, so it becomes usable even for an older radio; lengths 512 and 513 and failed reads
    // are unusable.
    for (const Case c : {
             Case{Occasion::kStartUp, SignalStrengthTable::kSize, true, true},
             Case{Occasion::kStartUp, SignalStrengthTable::kSize, false, false},
             Case{Occasion::kStartUp, 512, true, false},
             Case{Occasion::kStartUp, std::nullopt, true, false},
             Case{Occasion::kReinsertion, SignalStrengthTable::kSize, false, true},
             Case{Occasion::kReinsertion, 513, true, false},
             Case{Occasion::kReinsertion, std::nullopt, true, false},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.occasion) << " "
                                        << c.lengthRead.value_or(0) << " " << c.newerRadio);
        // Start from a usable table so a failed read is seen to clear it.
        scale.adoptSignalTable(tableOfLength(SignalStrengthTable::kSize),
                               capsWith(hwcaps::kNewerRadio, 0));
        ASSERT_TRUE(scale.signalTableUsable());

        std::optional<SignalStrengthTable> read;
        if (c.lengthRead) {
            read = tableOfLength(*c.lengthRead);
        }
        if (c.occasion == Occasion::kStartUp) {
            scale.adoptSignalTable(read, capsWith(c.newerRadio ? hwcaps::kNewerRadio : 0, 0));
        } else {
            scale.adoptSignalTableAfterReinsertion(read);
        }
        EXPECT_EQ(scale.signalTableUsable(), c.usable);
        EXPECT_EQ(scale.dbmDisplay(true), c.usable);
        EXPECT_FALSE(scale.dbmDisplay(false));
        // Whatever was read is kept as the table even when unusable; a failed read leaves the
        // empty default table.
        EXPECT_EQ(scale.signalTable(), read.value_or(SignalStrengthTable{}));
    }
}

TEST_F(LinkQualityScaleTest, PreferencesRecheckOnlyEverClearsTheFlag) {
    const CapsRecord newer = capsWith(hwcaps::kNewerRadio, 0);
    const CapsRecord older = capsWith(hwcaps::kCck, 0);

    scale.adoptSignalTable(tableOfLength(SignalStrengthTable::kSize), newer);
    // Recheck never sets the flag: older caps clear it, newer caps afterwards leave it cleared,
    // and only another adopt makes it usable again.
    scale.recheckSignalTable(&newer);
    EXPECT_TRUE(scale.signalTableUsable());
    scale.recheckSignalTable(&older);
    EXPECT_FALSE(scale.signalTableUsable());
    scale.recheckSignalTable(&newer);
    EXPECT_FALSE(scale.signalTableUsable());

    scale.adoptSignalTable(tableOfLength(SignalStrengthTable::kSize), newer);
    scale.recheckSignalTable(nullptr);  // no adapter open
    EXPECT_FALSE(scale.signalTableUsable());
}

TEST_F(LinkQualityScaleTest, TableIndexIsCappedAtTheLastEntry) {
    SignalStrengthTable table = tableOfLength(SignalStrengthTable::kSize);
    table.setEntry(10, {30, 80});
    table.setEntry(255, {100, 30});
    scale.adoptSignalTable(table, capsWith(hwcaps::kNewerRadio, 0));
    struct Case {
        std::uint16_t raw;
        SignalEntry entry;
    };
    // Raws 256 and 0xFFFF lie past the table and both read entry 255, the same as raw 255.
    for (const Case c : {Case{10, {30, 80}}, Case{255, {100, 30}}, Case{256, {100, 30}},
                         Case{0xFFFF, {100, 30}}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(scale.tableEntry(c.raw), c.entry);
    }
}

// ---- Radio-off flag and live test ---------------------------------------------------

TEST_F(LinkQualityScaleTest, RadioOffFollowsEachSuccessfulRead) {
    struct Step {
        bool readOk;
        int state;
        bool radioOff;
    };
    EXPECT_FALSE(scale.radioOff());
    // A failed read keeps the flag from the last successful one; any non-zero state, such as 5,
    // counts as on.
    for (const Step s : {Step{true, 0, true}, Step{false, 1, true}, Step{true, 1, false},
                         Step{false, 0, false}, Step{true, 0, true}, Step{true, 5, false}}) {
        SCOPED_TRACE(testing::Message() << s.readOk << " " << s.state);
        scale.noteRadioState(s.readOk, s.state);
        EXPECT_EQ(scale.radioOff(), s.radioOff);
    }
}

TEST_F(LinkQualityScaleTest, LiveWhenAssociatedOrAdHocAndOnlyTheReportAsksForTheRadio) {
    struct Case {
        std::uint16_t mode;
        std::uint16_t operatingMode;
        bool radioOff;
        bool reportLive;
        bool othersLive;
    };
    for (const Case c : {
             Case{statusmode::kAssociated, opmode::kInfrastructure, false, true, true},
             Case{statusmode::kConfigured, opmode::kInfrastructure, false, false, false},
             Case{0, opmode::kAdHoc, false, true, true},
             Case{0, 0x0100, false, true, true},  // only the low byte is tested
             Case{statusmode::kAssociated, opmode::kInfrastructure, true, false, true},
             Case{0, opmode::kAdHoc, true, false, true},
         }) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.operatingMode << " " << c.radioOff);
        status.setModeFlags(c.mode);
        config.setOperatingMode(c.operatingMode);
        // State 0 marks the radio off; only the status report's rules make that end the live
        // state, the other three users go by mode alone.
        scale.noteRadioState(true, c.radioOff ? 0 : 1);
        EXPECT_EQ(scale.isLive(ScaleUser::kStatusReport, status, config), c.reportLive);
        for (const ScaleUser user :
             {ScaleUser::kLinktest, ScaleUser::kSiteSurvey, ScaleUser::kLinkMeter}) {
            EXPECT_EQ(scale.isLive(user, status, config), c.othersLive);
        }
    }
}

// ---- One refresh: meters and rating ---------------------------------------------------

class LinkReadingTest : public LinkQualityScaleTest {
  protected:
    // Entry 40 gives bar 62 at -60 dBm and entry 60 bar 100 at -40 dBm; the caps report signal
    // quality, so quality comes from the adapter rather than from beacons.
    LinkReadingTest() {
        SignalStrengthTable table = tableOfLength(SignalStrengthTable::kSize);
        table.setEntry(40, {62, 60});
        table.setEntry(60, {100, 40});
        scale.adoptSignalTable(table, capsWith(hwcaps::kNewerRadio, 0));
        caps = capsWith(hwcaps::kNewerRadio, swcaps::kSignalQuality);
        status.setRawSignalStrength(40);  // 80 % against the initial maximum
        status.setSignalQuality(102);     // 79 % against the initial maximum
        status.setNoisePercent(12);
        status.setNoiseDbm(95);
    }

    // Passes no statistics, which adapter-measured quality does not need.
    LinkReading read(ScaleUser user, bool dbmSelected, bool snrShown = true) {
        return scale.read(user, {.status = status,
                                 .caps = caps,
                                 .config = config,
                                 .beaconStats = nullptr,
                                 .dbmSelected = dbmSelected,
                                 .snrShown = snrShown});
    }
};

TEST_F(LinkReadingTest, PercentDisplayFeedsStrengthAndQualityAndRates) {
    const LinkReading r = read(ScaleUser::kStatusReport, false);
    EXPECT_TRUE(r.live);
    EXPECT_FALSE(r.dbmDisplay);
    EXPECT_EQ(r.strengthPercent, 80U);
    EXPECT_EQ(r.qualityPercent, 79U);
    EXPECT_EQ(r.upper, (MeterFeed{MeterFeed::Unit::kPercent, 80, 0, true}));
    EXPECT_EQ(r.lower, (MeterFeed{MeterFeed::Unit::kPercent, 79, 0, true}));
    // 80 and 79 both lie above 75, so the rating is Excellent.
    EXPECT_EQ(r.ratingText, "Excellent");

    status.setSignalQuality(96);  // 75 %: no longer above 75
    // 96 x 100 / 128 is exactly 75, not above 75, while both figures stay above 40, so the rating
    // drops to Good.
    EXPECT_EQ(read(ScaleUser::kStatusReport, false).ratingText, "Good");
}

TEST_F(LinkReadingTest, DbmDisplayFeedsTheTableAndNoiseAndShowsTheRatio) {
    const LinkReading r = read(ScaleUser::kStatusReport, true);
    EXPECT_TRUE(r.dbmDisplay);
    // The upper meter takes table entry 40 (bar 62, magnitude 60), the lower the noise percent 12
    // and magnitude 95, and the ratio is 95 - 60 = 35.
    EXPECT_EQ(r.upper, (MeterFeed{MeterFeed::Unit::kDbm, 62, 60, true}));
    EXPECT_EQ(r.lower, (MeterFeed{MeterFeed::Unit::kDbm, 12, 95, true}));
    EXPECT_EQ(r.snr, 35U);
    EXPECT_EQ(r.ratingText, "35 dB");
    // The percentages are still computed.
    EXPECT_EQ(r.strengthPercent, 80U);
    EXPECT_EQ(r.qualityPercent, 79U);

    // Raw 60 picks entry 60 (bar 100, magnitude 40), and noise 30 is below 40, so the ratio is 0.
    status.setRawSignalStrength(60);
    status.setNoiseDbm(30);
    const LinkReading loud = read(ScaleUser::kSiteSurvey, true);
    EXPECT_EQ(loud.upper, (MeterFeed{MeterFeed::Unit::kDbm, 100, 40, true}));
    EXPECT_EQ(loud.ratingText, "0 dB");
    EXPECT_EQ(scale.strengthMaximum(), 60) << "the maximum rises in dBm display too";

    // Still live, but with snrShown false the rating box falls back to Not Associated.
    EXPECT_EQ(read(ScaleUser::kStatusReport, true, false).ratingText, "Not Associated");
}

TEST_F(LinkReadingTest, DbmDisplayNeedsAUsableTableAndIsNeverTheMetersChoice) {
    // A null recheck clears the table flag, so a dBm preference falls back to percent display and
    // the word rating.
    scale.recheckSignalTable(nullptr);
    const LinkReading r = read(ScaleUser::kStatusReport, true);
    EXPECT_FALSE(r.dbmDisplay);
    EXPECT_EQ(r.upper.unit, MeterFeed::Unit::kPercent);
    EXPECT_EQ(r.ratingText, "Excellent");

    scale.adoptSignalTable(tableOfLength(SignalStrengthTable::kSize),
                           capsWith(hwcaps::kNewerRadio, 0));
    // The link meter's rules do not offer dBm, so it stays in percent even with a usable table;
    // the linktest does switch.
    EXPECT_FALSE(read(ScaleUser::kLinkMeter, true).dbmDisplay);
    EXPECT_TRUE(read(ScaleUser::kLinktest, true).dbmDisplay);
}

TEST_F(LinkReadingTest, NotLiveShowsNothingAndTouchesNoState) {
    caps = capsWith(hwcaps::kNewerRadio, 0);  // beacon-based quality
    scale.setBeaconBaseline(beaconStats(0, 0, 0));
    const Statistics32 stats = beaconStats(0, 5, 1'000'000);
    status.setRawSignalStrength(90);
    // State 0 turns the radio off, so the status report is not live although associated.
    scale.noteRadioState(true, 0);

    for (const bool dbm : {false, true}) {
        const LinkReading r = scale.read(ScaleUser::kStatusReport, {.status = status,
                                                                    .caps = caps,
                                                                    .config = config,
                                                                    .beaconStats = &stats,
                                                                    .dbmSelected = dbm});
        EXPECT_FALSE(r.live);
        EXPECT_EQ(r.upper, MeterFeed{});
        EXPECT_EQ(r.lower, MeterFeed{});
        EXPECT_FALSE(r.upper.hasValue);
        EXPECT_EQ(r.ratingText, "Not Associated");
    }
    // Raw 90 would have raised the maximum had anything been evaluated.
    EXPECT_EQ(scale.strengthMaximum(), kInitialStrengthMaximum);

    // The radio back on: the first live refresh measures from the baseline.
    scale.noteRadioState(true, 1);
    // From the baseline (0, 0, 0): 10 heard over 2,000,000 microseconds is 10 of 20 expected, 50,
    // plus 5 and 3 gives 58; raw 90 lifts the strength maximum and reads 100.
    const Statistics32 later = beaconStats(0, 10, 2'000'000);
    const LinkReading r =
        scale.read(ScaleUser::kStatusReport,
                   {.status = status, .caps = caps, .config = config, .beaconStats = &later});
    EXPECT_TRUE(r.live);
    EXPECT_EQ(r.strengthPercent, 100U);
    EXPECT_EQ(scale.lastBeaconQuality(), 50 + 5 + kJitter);
    EXPECT_EQ(r.lower, (MeterFeed{MeterFeed::Unit::kPercent, 50 + 5 + kJitter, 0, true}));
}

}  // namespace
}  // namespace corvex::quality
