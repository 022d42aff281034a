// Rate adaptation from transmit outcomes, as 802.11b firmware does it
// (automatic rate fallback): the rate drops one step after two failed
// transmissions in a row and tries one step up after ten acknowledged at the
// first attempt; a probe at the higher rate that fails on its first attempt
// drops back at once. Within a retry series the rate falls one step every
// two attempts, so that a frame's last tries go at the lowest rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex::sim {

struct TxOutcome;

class RateControl {
  public:
    static constexpr unsigned kFailuresDown = 2;
    static constexpr unsigned kSuccessesUp = 10;
    static constexpr unsigned kAttemptsPerRate = 2;

    RateControl() = default;
    // The usable rates (500 kbit/s units, any order); starts at the fastest.
    explicit RateControl(const std::vector<std::uint8_t>& rates);

    bool empty() const { return rates_.empty(); }
    // The rate of the next frame's first attempt; 0 when there is none.
    std::uint8_t rate() const { return rates_.empty() ? 0 : rates_[index_]; }
    // The rate of each attempt of a series of 1 + maxRetries.
    std::vector<std::uint8_t> series(unsigned maxRetries) const;
    // The outcome of a series begun at the rate() of its time.
    void report(const TxOutcome& outcome);

  private:
    void stepDown();

    std::vector<std::uint8_t> rates_;  // ascending, no repeats
    std::size_t index_ = 0;
    unsigned successes_ = 0;
    unsigned failures_ = 0;
    bool probing_ = false;
};

}  // namespace corvex::sim
