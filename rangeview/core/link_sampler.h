// The link meter's sampler: on every tick it reads the open adapter's
// configuration, capabilities, status and (for the beacon-based quality)
// statistics, and turns them into a link flag, a strength and a quality
// percentage, and a rating. It keeps what carries from one sample to the
// next: the missed-association count of the grace period, the access point's
// address and name, and the addresses the alerts compare.
//
// The percentages come from the program's link quality scale with the link
// meter's rules; the records are the sampler's own copies, and a read that
// fails (other than the status read) leaves the previous contents in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "adapter/quality/link_quality.h"
#include "contract/records.h"
#include "radiocard/ccard_x200.h"

namespace corvex::rangeview {

// Consecutive unassociated samples tolerated before the link counts as lost:
// 1 for periods above 1000 ms, 4 above 500 ms, else 8.
int graceLimit(std::uint32_t periodMs);

// The access point's name as the message bar shows it: the record's 16
// bytes up to the first zero byte, control characters as spaces, padded
// with spaces to 16 characters.
std::string apNameText(const StatusRecord& status);

enum class SampleOutcome {
    kSampled,
    kAdapterGone,  // the adapter is no longer present: the program ends
};

// What the alerts of one tick ask for.
struct Alert {
    bool flashAndBeep = false;
    bool clearHistory = false;  // the link was lost
};

class LinkSampler {
  public:
    LinkSampler(CCardX200& card, quality::LinkQualityScale& scale);

    // One sample. `adapterOpen` is false when the program found no adapter
    // (the figures then stay 0 with the link flag set).
    SampleOutcome sample(bool adapterOpen, std::uint32_t periodMs);
    // The alerts after a sample: the link lost, or a new access point.
    Alert alerts();

    // Start-up: the missed-association count starts again.
    void resetMissCounter() { misses_ = 0; }
    // Start-up: the statistics counters the first beacon quality measures from.
    void setBeaconBaseline(const Statistics32& stats);
    // The configuration read at start-up, kept as the sampler's own.
    void setConfiguration(const CfgX200& config) { config_ = config; }

    bool linked() const { return linked_; }
    bool infrastructure() const { return infrastructure_; }
    unsigned strength() const { return strength_; }
    unsigned quality() const { return quality_; }
    unsigned txRetryRate() const { return 0; }
    unsigned rxRetryRate() const { return 0; }
    const MacAddress& apAddress() const { return apAddress_; }
    // The name last reported; empty until one was.
    const std::string& apName() const { return apName_; }
    int missCounter() const { return misses_; }
    quality::LinkRating rating() const { return quality::rateLink(strength_, quality_); }
    // " - Excellent" ... " - Poor", or " - Not Associated" without a link.
    std::string ratingSuffix() const;
    // "Excellent" ... "Poor", or "Not Associated".
    std::string_view ratingName() const;

  private:
    CCardX200& card_;
    quality::LinkQualityScale& scale_;

    CfgX200 config_;
    ApList apList_;
    SsidList ssids_;
    CapsRecord caps_;
    StatusRecord status_;
    Statistics32 stats_;

    bool linked_ = true;
    bool infrastructure_ = true;
    unsigned strength_ = 0;
    unsigned quality_ = 0;
    int misses_ = 0;
    MacAddress apAddress_{};
    MacAddress previousApAddress_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::string apName_;
    bool wasLinked_ = true;
};

}  // namespace corvex::rangeview
