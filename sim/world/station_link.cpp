// Link figures: the usable rates, the rate chosen, the cell's partner and the
// link state the adapter reports.
#include <algorithm>
#include <cmath>

#include "sim/world/access_point.h"
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/station.h"

namespace corvex::sim {

namespace {

// Floor reading meaning "no signal". linkSignalDbm returns it when there is nothing to hear, and
// link() fills in strength and quality only for readings above it.
constexpr double kNoSignalDbm = -200.0;

}  // namespace

// Caches the answer in rateChoice_ and recomputes it only when the cache is unset or the cell's
// rate set has changed. The usable list is the rates that both allowed_ and the cell support. If
// they share none, it is all of allowed_ with shared false. Example: allowed {2,4,11,22} and cell
// {22} give {22}, shared; cell {1} gives {2,4,11,22}, unshared.
const std::vector<std::uint8_t>& Station::usableRates(bool* shared) const {
    RateChoice& c = rateChoice_;
    // The cache keeps its own copy of cell_.rates, so joining another cell or changing its rate
    // set invalidates the cache without an explicit reset.
    if (!c.valid || c.cellRates != cell_.rates) {
        c.cellRates = cell_.rates;
        c.usable = dot11::commonRates(allowed_, cell_.rates);
        c.shared = !c.usable.empty();
        if (!c.shared)
            c.usable = allowed_;
        c.valid = true;
    }
    if (shared)
        *shared = c.shared;
    return c.usable;
}

// Hands out one RateControl per receiver, each created lazily from the current usable rates.
// Whenever that list differs from the one recorded for the existing controllers, forgetRates()
// runs first and the new list is recorded.
RateControl& Station::rateControl(const MacAddress& receiver) const {
    const std::vector<std::uint8_t>& rates = usableRates();
    if (rateControlRates_ != rates) {
        forgetRates();
        rateControlRates_ = rates;
    }
    auto it = rateControls_.find(receiver);
    if (it == rateControls_.end())
        it = rateControls_.emplace(receiver, RateControl(rates)).first;
    return it->second;
}

// When associated, every frame goes to the BSSID. In an ad hoc cell, unicast goes straight to its
// destination. Group destinations in an ad hoc cell, and any other state, have no single receiver
// and yield nullopt.
std::optional<MacAddress> Station::airReceiver(const MacAddress& destination) const {
    if (state_ == State::associated)
        return cell_.bssid;
    if (state_ == State::ibss && !dot11::isGroup(destination))
        return destination;
    return std::nullopt;
}

unsigned Station::retryLimit() const {
    // A configured limit n gives n - 1, so 7 yields 6. Zero means unset and falls back to
    // kDefaultRetryLimit.
    return config_.longRetryLimit ? config_.longRetryLimit - 1u : kDefaultRetryLimit;
}

// When associated, the partner is the access point whose BSSID matches the cell's, found by linear
// search. In an ad hoc cell it is the loudest member on the cell's channel, excluding this station
// and any member with its radio off. In every other case, or when nothing matches, the result is
// null.
AirNode* Station::cellPartner() const {
    if (state_ == State::associated) {
        for (const auto& ap : world_.accessPoints()) {
            if (ap->setup().bssid == cell_.bssid)
                return ap.get();
        }
        return nullptr;
    }
    if (state_ == State::ibss) {
        IbssCell* cell = world_.findCell(cell_.bssid);
        if (!cell)
            return nullptr;
        AirNode* best = nullptr;
        double bestDbm = kNoSignalDbm;
        for (AirNode* m : cell->members) {
            if (m == this || !m->radioOn())
                continue;
            double s = world_.air().signalDbm(*m, *this, cell->channel);
            // The !best test accepts the first member even if its reading is not above the floor.
            if (!best || s > bestDbm) {
                best = m;
                bestDbm = s;
            }
        }
        return best;
    }
    return nullptr;
}

double Station::linkSignalDbm() const {
    AirNode* partner = cellPartner();
    if (!partner || !partner->radioOn())
        return kNoSignalDbm;
    return world_.air().signalDbm(*partner, *this, cell_.channel);
}

// A single usable rate is used directly, with no controller. A frame with an air receiver gets
// that receiver's controller rate. The rest, such as ad hoc broadcast, go at the lowest usable
// rate: 2 from {2,4,11,22}.
std::uint8_t Station::rateTowards(const MacAddress& destination) const {
    const std::vector<std::uint8_t>& rates = usableRates();
    if (rates.size() == 1)
        return rates.front();
    if (auto receiver = airReceiver(destination))
        return rateControl(*receiver).rate();
    return *std::min_element(rates.begin(), rates.end());
}

LinkState Station::link() const {
    LinkState s;
    // Noise is filled in whether or not the station is linked, rounded to whole dBm and mapped
    // through the same raw-strength table as the signal.
    double noise = world_.air().noiseDbm(tuned_);
    SignalTableEntry n = signalTableEntry(rawStrengthFromDbm(static_cast<int>(std::lround(noise))));
    s.noisePercent = n.percent;
    s.noiseDbm = n.dbmMagnitude;
    if (!linked())
        return s;
    s.associated = true;
    s.bssid = cell_.bssid;
    s.ssid = cell_.ssid;
    // The access point's name and IP are reported only for an infrastructure cell that has a maker
    // record.
    if (state_ == State::associated && cellMaker_) {
        s.apName = cellMaker_->name;
        s.apIp = cellMaker_->ip;
    }
    s.channel = cell_.channel;
    s.beaconPeriodKus = cell_.beaconPeriodKus;
    s.dtimPeriod = cell_.dtimPeriod != 0 ? cell_.dtimPeriod : 1;  // none heard yet
    // In an ad hoc cell the broadcast address has no air receiver, so this yields the lowest
    // usable rate.
    s.txRate = rateTowards(state_ == State::associated ? cell_.bssid : dot11::kBroadcast);
    if (state_ == State::ibss) {
        bool shared = false;
        usableRates(&shared);
        // When rates are shared and a partner exists, the ad hoc rate reported is the one the
        // partner's controller chose instead.
        if (AirNode* partner = cellPartner(); shared && partner)
            s.txRate = rateTowards(partner->nodeAddress());
    }
    double signal = linkSignalDbm();
    // Without a partner signal, strength and quality keep their LinkState defaults. Quality comes
    // from the SNR, signal minus noise in dB.
    if (signal > kNoSignalDbm) {
        s.rawStrength = rawStrengthFromDbm(static_cast<int>(std::lround(signal)));
        s.strengthPercent = signalTableEntry(s.rawStrength).percent;
        s.quality = phy::qualityFromSnr(signal - noise);
    }
    return s;
}

}  // namespace corvex::sim
