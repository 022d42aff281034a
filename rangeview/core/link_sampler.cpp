/*
 * Runs one link-meter sample per call. sample() reads the card, keeps the last good configuration,
 * capabilities, status and statistics, and passes them to the shared quality scale for the
 * strength and quality percentages. alerts() compares the link flag and access point address that
 * sample() left against what it kept from the tick before, so it belongs after each sample.
 */
#include "rangeview/core/link_sampler.h"

#include <algorithm>

#include "adapter/card/my_card.h"

namespace corvex::rangeview {

namespace {

constexpr unsigned kMaxPercent = 100;
constexpr std::size_t kApNameWidth = 16;

}  // namespace

// The boundaries fall to the longer grace: exactly 1000 ms gives 4, and exactly 500 ms gives 8.
int graceLimit(std::uint32_t periodMs) {
    if (periodMs > 1000) {
        return 1;
    }
    if (periodMs > 500) {
        return 4;
    }
    return 8;
}

std::string apNameText(const StatusRecord& status) {
    std::string name = fixedText(status.apNameBytes());
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    // resize cuts a longer name to 16 characters and pads a shorter one, so the field keeps its
    // width.
    name.resize(kApNameWidth, ' ');
    return name;
}

LinkSampler::LinkSampler(CCardX200& card, quality::LinkQualityScale& scale)
    : card_(card), scale_(scale) {}

void LinkSampler::setBeaconBaseline(const Statistics32& stats) {
    stats_ = stats;
    scale_.setBeaconBaseline(stats);
}

SampleOutcome LinkSampler::sample(bool adapterOpen, std::uint32_t periodMs) {
    // Every sample starts linked with no figures.
    linked_ = true;
    infrastructure_ = true;
    strength_ = 0;
    quality_ = 0;
    const int limit = graceLimit(periodMs);

    if (adapterOpen) {
        // A removed card ends the sample before any record is read, with the figures still at the
        // 0 just set.
        if (card_.IsInserted() == 0) {
            return SampleOutcome::kAdapterGone;
        }
        // Configuration and capabilities: a failed read keeps what the last
        // good one gave.
        {
            CfgX200 config;
            ApList aps;
            SsidList ssids;
            if (cardCallOk(card_, card_.GetConfiguration(config, aps, ssids, 0))) {
                config_ = config;
                apList_ = aps;
                ssids_ = ssids;
            }
            CapsRecord caps;
            if (cardCallOk(card_, card_.GetCaps(caps))) {
                caps_ = caps;
            }
        }
        // The status record, read at the meter's 180 bytes into a record
        // that holds them. Without it there is no link.
        StatusRecord status;
        static_assert(StatusRecord::size() >= rid_size::kStatusMeter);
        if (!cardCallOk(card_, card_.ReadRID(rid::kStatus, status.data(),
                                             static_cast<int>(rid_size::kStatusMeter)))) {
            linked_ = false;
            return SampleOutcome::kSampled;
        }
        status_ = status;

        if (status_.isAssociated() || config_.isAdHoc()) {
            linked_ = true;
            infrastructure_ = !config_.isAdHoc();
            misses_ = 0;
            apAddress_ = status_.apMacAddress();
            // The name is replaced only when the record holds one, so an empty name keeps the last
            // reported apName_.
            if (!fixedText(status_.apNameBytes()).empty()) {
                apName_ = apNameText(status_);
            }
            strength_ = scale_.evaluateStrength(quality::ScaleUser::kLinkMeter, status_, caps_);
            const Statistics32* beaconStats = nullptr;
            // Without the card's own signal quality, the scale gets cumulative statistics. A
            // failed read passes the previous copy, which may still be the start-up baseline.
            if (!caps_.hasSoftware(swcaps::kSignalQuality)) {
                Statistics32 stats;
                if (cardCallOk(card_, card_.ReadRID(rid::kStats32Cumulative, stats.data(),
                                                    static_cast<int>(rid_size::kStats32)))) {
                    stats_ = stats;
                }
                beaconStats = &stats_;
            }
            quality_ = scale_.evaluateQuality(quality::ScaleUser::kLinkMeter, status_, caps_,
                                              config_, beaconStats);
        } else {
            // Infrastructure mode without an association: the link holds
            // through the grace samples, with no figures.
            if (misses_ > limit) {
                linked_ = false;
                strength_ = 0;
                quality_ = 0;
                scale_.forgetBeaconQuality();
            }
            // misses_ is tested before it grows, and only an associated sample resets it. With
            // limit 8, the counts 0 through 8 keep the link, so the tenth unassociated sample in a
            // row loses it; with limit 1, the third does.
            ++misses_;
        }
    }
    // Whatever the scale returns is limited to 100 here.
    strength_ = std::min(strength_, kMaxPercent);
    quality_ = std::min(quality_, kMaxPercent);
    return SampleOutcome::kSampled;
}

Alert LinkSampler::alerts() {
    Alert alert;
    if (linked_) {
        wasLinked_ = true;
        // previousApAddress_ starts as all 0xFF bytes, so the first link with any other address
        // alerts.
        if (apAddress_ != previousApAddress_) {
            alert.flashAndBeep = true;
            previousApAddress_ = apAddress_;
        }
        return alert;
    }
    // wasLinked_ makes the loss alert fire once per lost link. It starts true, so a first sample
    // without a link also alerts.
    if (wasLinked_) {
        alert.flashAndBeep = true;
        alert.clearHistory = true;
        wasLinked_ = false;
    }
    // A new association alerts only when it is with another access point
    // than the last one.
    previousApAddress_ = apAddress_;
    return alert;
}

std::string LinkSampler::ratingSuffix() const {
    return " - " + std::string(ratingName());
}

std::string_view LinkSampler::ratingName() const {
    if (!linked_) {
        return quality::kNotAssociated;
    }
    return quality::ratingWord(rating());
}

}  // namespace corvex::rangeview
