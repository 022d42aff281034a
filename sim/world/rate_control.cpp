/*
 * Picks a link's transmit rate. The constructor normalizes the rates into a sorted list and starts
 * at the top. series() turns the current index into one rate per attempt. report() moves the index
 * up after kSuccessesUp clean sends, and a step up is a probe, so one failure during it drops
 * straight back.
 */
#include "sim/world/rate_control.h"

#include <algorithm>

#include "sim/world/air.h"

namespace corvex::sim {

RateControl::RateControl(const std::vector<std::uint8_t>& rates) : rates_(rates) {
    // The basic-rate high bit is cleared, then duplicates and zero are removed; e.g. {0x82, 4,
    // 0x84, 0} becomes {2, 4}.
    for (auto& r : rates_)
        r &= 0x7F;
    std::sort(rates_.begin(), rates_.end());
    rates_.erase(std::unique(rates_.begin(), rates_.end()), rates_.end());
    rates_.erase(std::remove(rates_.begin(), rates_.end(), 0), rates_.end());
    index_ = rates_.empty() ? 0 : rates_.size() - 1;
}

std::vector<std::uint8_t> RateControl::series(unsigned maxRetries) const {
    std::vector<std::uint8_t> out;
    if (rates_.empty())
        return out;
    out.reserve(maxRetries + 1u);
    for (unsigned attempt = 0; attempt <= maxRetries; ++attempt) {
        const std::size_t down = attempt / kAttemptsPerRate;
        // With kAttemptsPerRate of 2 and index 3, attempts 0 to 5 use indices 3, 3, 2, 2, 1, 1,
        // never going below 0.
        out.push_back(rates_[index_ >= down ? index_ - down : 0]);
    }
    return out;
}

void RateControl::stepDown() {
    if (index_ > 0)
        --index_;
    failures_ = 0;
    successes_ = 0;
    probing_ = false;
}

void RateControl::report(const TxOutcome& outcome) {
    if (rates_.empty())
        return;
    // Attempts at the series' first rate that went unacknowledged.
    const unsigned attempts = outcome.retries + 1u;
    // An acknowledged frame failed only its retries; an unacknowledged frame failed every attempt.
    const unsigned failed = outcome.acknowledged ? outcome.retries : attempts;
    const unsigned failedHere = std::min(failed, kAttemptsPerRate);
    if (failedHere == 0) {
        probing_ = false;
        failures_ = 0;
        if (++successes_ >= kSuccessesUp && index_ + 1 < rates_.size()) {
            ++index_;
            successes_ = 0;
            probing_ = true;
        }
        return;
    }
    successes_ = 0;
    if (probing_) {
        stepDown();
        return;
    }
    // Attempts after the first two went at lower rates and say nothing of
    // this one.
    failures_ += failedHere;
    if (failures_ >= kFailuresDown)
        stepDown();
}

}  // namespace corvex::sim
