/*
 * Turns adapter status, capabilities, configuration and beacon counters into link strength and
 * quality percentages, dBm figures, meter feeds and a rating text. Its state persists across
 * readings: running maxima for raw strength and quality, the previous beacon counters, the last
 * beacon-based quality, a radio-off flag and the adopted signal-strength table. read() is the main
 * path: it first decides whether the link is live, then evaluates strength and quality and picks
 * dBm or percent feeds. setBeaconBaseline seeds the counters so the next beacon difference covers
 * only the time since then.
 */
#include "adapter/quality/link_quality.h"

#include <random>
#include <utility>

namespace corvex::quality {

namespace {

// The jitter added to a beacon-based quality is 0..4.
constexpr std::uint32_t kJitterSpan = 5;
// The ceiling for clamped percentages.
constexpr unsigned kMaxPercent = 100;

}  // namespace

JitterSource makeJitterSource(std::uint32_t seed) {
    // Given the same seed, the engine repeats the same jitter sequence.
    return [engine = std::minstd_rand(seed)]() mutable {
        return static_cast<std::uint32_t>(engine());
    };
}

LinkQualityScale::LinkQualityScale(JitterSource jitter) : jitter_(std::move(jitter)) {
    if (!jitter_) {
        // An empty source is replaced by one seeded from std::random_device.
        jitter_ = makeJitterSource(std::random_device{}());
    }
}

// ---- Signal-strength table -----------------------------------------------------

void LinkQualityScale::adoptSignalTable(const std::optional<SignalStrengthTable>& read,
                                        const CapsRecord& caps) {
    // A failed read leaves a default-constructed table, and the capabilities decide whether it may
    // be used.
    table_ = read.value_or(SignalStrengthTable{});
    tableUsable_ = table_.usable(caps);
}

void LinkQualityScale::adoptSignalTableAfterReinsertion(
    const std::optional<SignalStrengthTable>& read) {
    table_ = read.value_or(SignalStrengthTable{});
    // After reinsertion only the table's length word is judged; no capabilities are consulted.
    tableUsable_ = table_.hasValidLength();
}

void LinkQualityScale::recheckSignalTable(const CapsRecord* openAdapterCaps) {
    // A recheck can only withdraw use of the table, never grant it.
    if (openAdapterCaps == nullptr || !openAdapterCaps->hasHardware(hwcaps::kNewerRadio)) {
        tableUsable_ = false;
    }
}

SignalEntry LinkQualityScale::tableEntry(std::uint16_t rawStrength) const noexcept {
    const auto last = static_cast<std::uint16_t>(SignalStrengthTable::kEntries - 1);
    // The capped index always lies inside the table.
    return table_.entry(std::min(rawStrength, last)).value_or(SignalEntry{});
}

// ---- Radio state -----------------------------------------------------------------

void LinkQualityScale::noteRadioState(bool readOk, int radioState) noexcept {
    // A failed read keeps the previous radio state; state 0 means off.
    if (readOk) {
        radioOff_ = radioState == 0;
    }
}

// ---- Figures -----------------------------------------------------------------------

bool LinkQualityScale::isLive(ScaleUser user, const StatusRecord& status,
                              const CfgX200& config) const noexcept {
    if (rulesFor(user).liveNeedsRadioOn && radioOff_) {
        return false;
    }
    // Ad hoc mode counts as live even without association.
    return status.isAssociated() || config.isAdHoc();
}

unsigned LinkQualityScale::scaleAgainst(std::uint16_t raw, std::uint16_t& maximum) noexcept {
    // `maximum` is raised first, so raw <= maximum and the result is at most 100. For example, raw
    // 30 against 60 gives 50, while raw 80 against 60 lifts the maximum to 80 and gives 100.
    maximum = std::max(maximum, raw);
    // The maxima start above 0 and only rise, so the divisor is never 0.
    return static_cast<unsigned>(raw) * kMaxPercent / maximum;
}

unsigned LinkQualityScale::evaluateStrength(ScaleUser user, const StatusRecord& status,
                                            const CapsRecord& caps) {
    // The maximum rises even when the normalized strength replaces the result.
    unsigned percent = scaleAgainst(status.rawSignalStrength(), strengthMax_);
    // An adapter that reports strength as a percentage supplies the figure directly.
    if (caps.hasSoftware(swcaps::kStrengthPercent)) {
        percent = status.signalStrengthPercent();
    }
    // Without clamping, a reported percentage above 100 is passed through.
    if (rulesFor(user).clampStrength) {
        percent = std::min(percent, kMaxPercent);
    }
    return percent;
}

unsigned LinkQualityScale::evaluateQuality(ScaleUser user, const StatusRecord& status,
                                           const CapsRecord& caps, const CfgX200& config,
                                           const Statistics32* beaconStats) {
    if (caps.hasSoftware(swcaps::kSignalQuality)) {
        // Adapter-reported quality is scaled against its own running maximum and capped at 100.
        return std::min(scaleAgainst(status.signalQuality(), qualityMax_), kMaxPercent);
    }
    if (beaconStats == nullptr) {
        return shownBeaconQuality();
    }
    return evaluateBeaconQuality(user, status, config, *beaconStats);
}

LinkQualityScale::BeaconCounters LinkQualityScale::countersOf(const Statistics32& stats) noexcept {
    return {stats.value(Statistics32::kTxBeacons), stats.value(Statistics32::kRxBeacons),
            stats.value(Statistics32::kElapsedMicros)};
}

unsigned LinkQualityScale::evaluateBeaconQuality(ScaleUser user, const StatusRecord& status,
                                                 const CfgX200& config, const Statistics32& stats) {
    const ScaleRules& rules = rulesFor(user);

    // Differences since the previous reading wrap like the 32-bit counters.
    const BeaconCounters now = countersOf(stats);
    // Unsigned subtraction handles counter wraparound: a previous 0xFFFFFFF0 and a current 0x10
    // give 0x20.
    const std::uint32_t sent = now.transmitted - previous_.transmitted;
    std::uint32_t heard = now.received - previous_.received;
    const std::uint32_t elapsedMs = (now.elapsedMicros - previous_.elapsedMicros) / 1000;
    // The baseline advances before either early return. So an interval in which no beacon was due
    // is dropped, not carried into the next difference.
    previous_ = now;

    // How often a beacon is due, in Kus: every listen interval when the
    // station sleeps for a number of DTIMs; every DTIM when it sleeps between
    // DTIMs; every beacon when it stays awake. The products of two 16-bit
    // fields are taken in 32 bits.
    std::uint32_t beaconEvery = 0;
    if (config.powerSaveMode() != 0) {
        beaconEvery = config.sleepForDtims() != 0
                          ? std::uint32_t{config.listenInterval()}
                          : std::uint32_t{status.beaconPeriod()} * status.dtimPeriod();
    } else {
        beaconEvery = status.beaconPeriod();
    }
    // A period of 0 (no cell, or a listen interval left at 0) expects no
    // beacon: keep the last figure rather than divide by zero.
    if (beaconEvery == 0) {
        return shownBeaconQuality();
    }
    // For example, 1000 ms at a period of 100 expects 10 beacons.
    const std::uint32_t expected = elapsedMs / beaconEvery;
    if (expected == 0) {
        return shownBeaconQuality();
    }

    if (rules.countOwnBeacons && config.isAdHoc() && heard != 0) {
        // In ad hoc mode a station's own beacons are added, but only once some have been heard.
        heard += sent;
    }
    if (rules.zeroWhenNoneHeard && heard == 0) {
        lastBeaconQuality_ = 0;
    } else {
        // 8 heard of 10 expected gives 80; the user's offset and a jitter of 0 to 4 are then
        // added. The stored figure is not capped here.
        const auto base = static_cast<std::uint16_t>(heard * 100U / expected);
        lastBeaconQuality_ =
            static_cast<std::uint16_t>(base + rules.beaconOffset + jitter_() % kJitterSpan);
    }
    return shownBeaconQuality();
}

LinkReading LinkQualityScale::read(ScaleUser user, const LinkSample& sample) {
    LinkReading reading;
    // dBm display needs both the user's rules and the sample's selection.
    reading.dbmDisplay = rulesFor(user).offersDbm && dbmDisplay(sample.dbmSelected);
    reading.live = isLive(user, sample.status, sample.config);
    if (!reading.live) {
        // A link that is not live returns only its flags and the not-associated text; every figure
        // keeps its default.
        reading.ratingText = kNotAssociated;
        return reading;
    }

    reading.strengthPercent = evaluateStrength(user, sample.status, sample.caps);
    reading.qualityPercent =
        evaluateQuality(user, sample.status, sample.caps, sample.config, sample.beaconStats);
    reading.strengthTable = tableEntry(sample.status.rawSignalStrength());
    reading.noisePercent = sample.status.noisePercent();
    reading.noiseDbm = sample.status.noiseDbm();
    reading.snr = signalToNoiseRatio(reading.noiseDbm, reading.strengthTable.dbm);

    if (reading.dbmDisplay) {
        reading.upper = {MeterFeed::Unit::kDbm, reading.strengthTable.percent,
                         reading.strengthTable.dbm, true};
        reading.lower = {MeterFeed::Unit::kDbm, reading.noisePercent, reading.noiseDbm, true};
        // When the SNR is not to be shown, the dBm display still carries the not-associated text.
        reading.ratingText = sample.snrShown ? snrText(reading.snr) : std::string(kNotAssociated);
    } else {
        reading.upper = {MeterFeed::Unit::kPercent, static_cast<int>(reading.strengthPercent), 0,
                         true};
        reading.lower = {MeterFeed::Unit::kPercent, static_cast<int>(reading.qualityPercent), 0,
                         true};
        // The rating weighs strength and quality together.
        reading.ratingText = ratingWord(rateLink(reading.strengthPercent, reading.qualityPercent));
    }
    return reading;
}

DebugFigures LinkQualityScale::debugFigures(const StatusRecord& status) {
    DebugFigures figures;
    figures.rawStrength = status.rawSignalStrength();
    // Like read(), this raises the running maxima, so calling it affects later percentages.
    figures.strengthPercent = scaleAgainst(figures.rawStrength, strengthMax_);
    figures.strengthMaximum = strengthMax_;
    figures.rawQuality = status.signalQuality();
    figures.qualityPercent = scaleAgainst(figures.rawQuality, qualityMax_);
    figures.qualityMaximum = qualityMax_;
    return figures;
}

void LinkQualityScale::setBeaconBaseline(const Statistics32& stats) noexcept {
    previous_ = countersOf(stats);
}

}  // namespace corvex::quality
