// The program-wide link quality scale.
//
// The adapter reports raw radio figures; every window turns them into the
// percentages, dBm values, signal-to-noise ratio and rating word the user sees
// through one LinkQualityScale per program, so that the strength and quality
// maxima learnt in one window carry over to the next. The program owns the
// object and hands it to its windows; nothing here is global.
//
// The scale also keeps the signal-strength table with its usable flag, the
// previous beacon counters of the beacon-based quality, and the radio-off flag
// the status report consults. It does no adapter I/O: callers read the records
// and pass them in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adapter/quality/link_rating.h"
#include "adapter/quality/scale_rules.h"
#include "contract/records.h"

namespace corvex::quality {

// Starting maxima: raw readings are scaled against the highest value seen so
// far, never lower than these.
inline constexpr std::uint16_t kInitialStrengthMaximum = 50;
inline constexpr std::uint16_t kInitialQualityMaximum = 128;

// Source of the beacon-quality jitter: each call gives a pseudo-random number,
// of which the scale takes the remainder of division by 5. Tests inject a
// fixed sequence.
using JitterSource = std::function<std::uint32_t()>;

// A uniform generator seeded once, for programs.
JitterSource makeJitterSource(std::uint32_t seed);

// What one signal meter is given: a bar position, the dBm magnitude when the
// meter shows dBm, and whether there is a figure at all (without one the
// meter reads "Not Associated").
struct MeterFeed {
    enum class Unit : std::uint8_t { kPercent, kDbm };

    Unit unit = Unit::kPercent;
    int position = 0;
    unsigned dbm = 0;  // magnitude, kDbm only
    bool hasValue = false;

    bool operator==(const MeterFeed&) const = default;
};

// The records one refresh hands to the scale.
struct LinkSample {
    const StatusRecord& status;
    const CapsRecord& caps;
    const CfgX200& config;
    // The statistics just read, for the beacon-based quality. Null keeps the
    // last beacon quality (the site survey's off samples).
    const Statistics32* beaconStats = nullptr;
    // The user's "dBmSelected" preference.
    bool dbmSelected = false;
    // The status report shows the ratio only while its Status line reads
    // Associated or Ad Hoc Mode; the other windows leave this set.
    bool snrShown = true;
};

// Everything a window shows of the link after one refresh.
struct LinkReading {
    bool live = false;
    bool dbmDisplay = false;
    // Percentages by the window's rules (quality limited to 100).
    unsigned strengthPercent = 0;
    unsigned qualityPercent = 0;
    // Entry of the signal-strength table for the raw strength.
    SignalEntry strengthTable;
    std::uint8_t noisePercent = 0;
    std::uint8_t noiseDbm = 0;  // magnitude
    unsigned snr = 0;
    // Upper meter: strength; lower meter: quality, or noise in dBm display.
    // The site survey's history graphs take the same positions, the lower one
    // with inverted colours in dBm display.
    MeterFeed upper;
    MeterFeed lower;
    // Rating box: the rating word, the ratio ("%d dB") in dBm display, or
    // "Not Associated" when not live.
    std::string ratingText;
};

// The debug info window's figures: raw readings beside the maxima (after
// raising them) and raw x 100 / maximum, without the normalized strength or
// the capability bits.
struct DebugFigures {
    std::uint16_t strengthMaximum = 0;
    std::uint16_t rawStrength = 0;
    unsigned strengthPercent = 0;
    std::uint16_t qualityMaximum = 0;
    std::uint16_t rawQuality = 0;
    unsigned qualityPercent = 0;
};

class LinkQualityScale {
  public:
    // An empty source falls back to a generator seeded from the system.
    explicit LinkQualityScale(JitterSource jitter = {});

    // ---- Signal-strength table ---------------------------------------------
    //
    // The table is cleared before every read; pass nullopt when the read
    // failed. The usable flag needs the capabilities, so the start-up and the
    // firmware-load paths read GetCaps first and hand both in one call.

    // Start-up and after a firmware load: usable when the length read back is
    // 514 and the capabilities say the radio is a newer one (hwcaps 0x0008).
    void adoptSignalTable(const std::optional<SignalStrengthTable>& read, const CapsRecord& caps);
    // The adapter re-inserted: usable from the length check alone.
    void adoptSignalTableAfterReinsertion(const std::optional<SignalStrengthTable>& read);
    // Before Preferences: with no adapter open (null), or one whose hardware
    // capabilities lack 0x0008, the table stops being usable. Never sets it.
    void recheckSignalTable(const CapsRecord* openAdapterCaps);

    const SignalStrengthTable& signalTable() const noexcept { return table_; }
    bool signalTableUsable() const noexcept { return tableUsable_; }
    // Entry for a raw strength; raw strengths beyond the table use its last
    // entry (255).
    SignalEntry tableEntry(std::uint16_t rawStrength) const noexcept;
    // dBm display: the preference asks for it and the table is usable.
    bool dbmDisplay(bool dbmSelected) const noexcept { return dbmSelected && tableUsable_; }

    // ---- Radio state -------------------------------------------------------

    // After GetRadioState: a successful read sets the radio-off flag when the
    // state is 0 and clears it otherwise; a failed read leaves it unchanged.
    void noteRadioState(bool readOk, int radioState) noexcept;
    bool radioOff() const noexcept { return radioOff_; }

    // ---- Figures -----------------------------------------------------------

    // Live figures: associated (mode bit 0x0020) or ad hoc; for the status
    // report also the radio on.
    bool isLive(ScaleUser user, const StatusRecord& status, const CfgX200& config) const noexcept;

    // Strength percentage: raises the strength maximum to the raw strength,
    // then raw x 100 / maximum; the normalized strength instead when the
    // adapter reports it (swcaps 0x0008); limited to 100 where the user's
    // rules say so.
    unsigned evaluateStrength(ScaleUser user, const StatusRecord& status, const CapsRecord& caps);

    // Quality percentage, at most 100: measured by the adapter (swcaps 0x0004)
    // against the raised quality maximum, else beacon based from beaconStats,
    // else (null) the last beacon quality.
    unsigned evaluateQuality(ScaleUser user, const StatusRecord& status, const CapsRecord& caps,
                             const CfgX200& config, const Statistics32* beaconStats);

    // Beacon-based quality from the statistics just read, at most 100. Stores
    // the counters as the new previous ones on every call; keeps the last
    // beacon quality when no beacon can be expected (a zero divisor or an
    // expected count of 0).
    unsigned evaluateBeaconQuality(ScaleUser user, const StatusRecord& status,
                                   const CfgX200& config, const Statistics32& stats);

    // One whole refresh: live test, figures, meters and rating text. Nothing
    // is evaluated (no maximum raised, no counter stored) when not live.
    LinkReading read(ScaleUser user, const LinkSample& sample);

    // The debug info figures; raises both maxima.
    DebugFigures debugFigures(const StatusRecord& status);

    // ---- Program-wide state ------------------------------------------------

    // Takes the beacon counters a window measures from (when it opens, or when
    // a linktest starts).
    void setBeaconBaseline(const Statistics32& stats) noexcept;

    std::uint16_t strengthMaximum() const noexcept { return strengthMax_; }
    std::uint16_t qualityMaximum() const noexcept { return qualityMax_; }
    // The last beacon-based quality as computed (may exceed 100), and as shown.
    std::uint16_t lastBeaconQuality() const noexcept { return lastBeaconQuality_; }
    unsigned shownBeaconQuality() const noexcept {
        return std::min<unsigned>(lastBeaconQuality_, 100);
    }
    // The link meter forgets the last beacon quality when it declares the
    // link lost.
    void forgetBeaconQuality() noexcept { lastBeaconQuality_ = 0; }

  private:
    struct BeaconCounters {
        std::uint32_t transmitted = 0;
        std::uint32_t received = 0;
        std::uint32_t elapsedMicros = 0;
    };

    static BeaconCounters countersOf(const Statistics32& stats) noexcept;
    // Raw x 100 / maximum after raising the maximum to raw.
    static unsigned scaleAgainst(std::uint16_t raw, std::uint16_t& maximum) noexcept;

    JitterSource jitter_;

    SignalStrengthTable table_;
    bool tableUsable_ = false;
    bool radioOff_ = false;

    std::uint16_t strengthMax_ = kInitialStrengthMaximum;
    std::uint16_t qualityMax_ = kInitialQualityMaximum;
    std::uint16_t lastBeaconQuality_ = 0;
    BeaconCounters previous_;
};

}  // namespace corvex::quality
