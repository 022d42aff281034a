// Scanning: probing the channels, noting the cells heard, choosing by SSID
// list, specified access points, WEP policy and rates, or starting and joining
// ad hoc cells.
#include <algorithm>

#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/station.h"

namespace corvex::sim {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Does nothing while disabled. Otherwise it clears the previous scan's candidates and builds the
// channel list from the mask, where bit c stands for channel c; mask 0x0842 gives channels 1, 6
// and 11, and a zero mask means kDefaultChannelMask.
void Station::startScan() {
    if (!enabled_)
        return;
    setState(State::scanning);
    candidates_.clear();
    scanChannels_.clear();
    std::uint16_t mask = config_.channelMask ? config_.channelMask : kDefaultChannelMask;
    for (std::uint16_t c = phy::kFirstChannel; c <= phy::kLastChannel; ++c) {
        if (mask & (1u << c))
            scanChannels_.push_back(c);
    }
    scanIndex_ = 0;
    scanStep();
}

void Station::scanStep() {
    // Past the last channel, the scan ends and finishScan chooses a cell. Each earlier step rearms
    // itself through after(), so exactly one channel is visited per dwell period.
    if (scanIndex_ >= scanChannels_.size()) {
        finishScan();
        return;
    }
    tuned_ = scanChannels_[scanIndex_];
    std::vector<std::string> ssids = config_.ssids;
    // Infrastructure mode sends one probe per listed SSID. With no list, or in ad hoc mode, a
    // single probe carries the empty SSID.
    if (ssids.empty() || !config_.infrastructure)
        ssids = {std::string()};
    for (const auto& ssid : ssids) {
        dot11::Writer w;
        w.ssid(ssid).rates(dot11::flagRates(allowedRates(), {}));
        sendManagement(dot11::kProbeRequest, dot11::kBroadcast, dot11::kBroadcast, w.take(),
                       tuned_);
    }
    after(kScanDwellUs, [this] {
        ++scanIndex_;
        scanStep();
    });
}

// Beacons and probe responses carry 12 fixed bytes (beacon interval at offset 8, capability at 10)
// before their elements, so shorter bodies are dropped. Each BSSID keeps one entry, whose channel
// comes from the frame's own channel element or else from the channel it was heard on.
void Station::noteCandidate(const dot11::Frame& f, const RxInfo& rx) {
    if (f.body.size() < 12)
        return;
    auto e = dot11::parseElements(f.body, 12);
    Candidate c;
    c.bssid = f.header.addr3;
    c.ssid = e.ssid.value_or("");
    c.channel = e.channel.value_or(rx.channel);
    c.beaconPeriodKus = loadLe16OrZero(f.body, 8);
    c.capability = loadLe16OrZero(f.body, 10);
    c.rates = dot11::unflagRates(e.rates);
    c.dtimPeriod = e.dtimPeriod.value_or(0);  // only beacons carry it

    c.signalDbm = rx.signalDbm;
    c.maker = e.maker;
    for (auto& known : candidates_) {
        if (known.bssid == c.bssid) {
            // Whichever frame came first, the DTIM period a beacon told stays.
            if (c.dtimPeriod == 0)
                c.dtimPeriod = known.dtimPeriod;
            // A new frame replaces the entry when it is louder or its channel is the one tuned to,
            // after inheriting any stored DTIM period. Otherwise the entry keeps its data but
            // takes a DTIM period it lacked. Example: a probe response without DTIM, then a weaker
            // beacon with DTIM 4 on an adjacent channel, leaves the probe's data with DTIM 4.
            if (c.signalDbm > known.signalDbm || c.channel == tuned_)
                known = c;
            else if (known.dtimPeriod == 0)
                known.dtimPeriod = c.dtimPeriod;
            return;
        }
    }
    candidates_.push_back(c);
}

// Checks a candidate against the configuration. Only SSID, specified-access-point and rate
// rejections are counted, and only when countMismatches is set. Capability, WEP and channel
// failures return false silently.
bool Station::acceptable(const Candidate& c, bool countMismatches) {
    bool privacy = (c.capability & dot11::kCapPrivacy) != 0;
    bool mixed = c.maker && (c.maker->flags & dot11::kMakerMixedCell);
    if (config_.infrastructure) {
        if (!(c.capability & dot11::kCapEss))
            return false;
        if (!config_.ssids.empty() && !contains(config_.ssids, c.ssid)) {
            if (countMismatches)
                count(Statistics32::kSsidMismatches);
            return false;
        }
        if (!config_.specifiedAps.empty() &&
            std::find(config_.specifiedAps.begin(), config_.specifiedAps.end(), c.bssid) ==
                config_.specifiedAps.end()) {
            if (countMismatches)
                count(Statistics32::kApMismatches);
            return false;
        }
        // With WEP on, the cell must advertise privacy, and may be mixed only if allowMixedCells
        // is set. With WEP off, a private cell is refused unless it is mixed.
        if (config_.wepEnabled) {
            if (!privacy || (mixed && !config_.allowMixedCells))
                return false;
        } else if (privacy && !mixed) {
            return false;
        }
    } else {
        if (!(c.capability & dot11::kCapIbss))
            return false;
        if (!config_.ssids.empty() && !contains(config_.ssids, c.ssid)) {
            if (countMismatches)
                count(Statistics32::kSsidMismatches);
            return false;
        }
        // Ad hoc cells must match the WEP setting exactly, with no mixed-cell allowance.
        if (privacy != config_.wepEnabled)
            return false;
    }
    if (dot11::commonRates(allowedRates(), c.rates).empty()) {
        if (countMismatches)
            count(Statistics32::kRateMismatches);
        return false;
    }
    // Last, the candidate's channel must lie in the same mask the scan used.
    std::uint16_t mask = config_.channelMask ? config_.channelMask : kDefaultChannelMask;
    return (mask & (1u << c.channel)) != 0;
}

// Ad hoc mode takes its own path. Otherwise the acceptable candidates are ordered, the ordered
// list is kept in joinList_ with joinIndex_ at 0, and the first entry is joined.
void Station::finishScan() {
    if (!config_.infrastructure) {
        finishAdhocScan();
        return;
    }
    std::vector<Candidate> list;
    for (const auto& c : candidates_) {
        if (acceptable(c, true))
            list.push_back(c);
    }
    auto rank = [this](const Candidate& c) {
        // The rank is the BSSID's index in specifiedAps, or the list's size when absent. Listed
        // access points therefore come first, in list order, and an empty list ranks all
        // candidates equal. stable_sort then orders equal ranks by signal, strongest first;
        // specified {03, 02} puts 03 ahead even when 02 is louder.
        auto it = std::find(config_.specifiedAps.begin(), config_.specifiedAps.end(), c.bssid);
        return static_cast<std::size_t>(it - config_.specifiedAps.begin());
    };
    std::stable_sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.signalDbm > b.signalDbm;
    });
    // With nothing acceptable, the station waits and scans again after kRescanIntervalUs.
    if (list.empty()) {
        world_.trace(setup_.name + " found no cell to join");
        setState(State::waiting);
        after(kRescanIntervalUs, [this] { startScan(); });
        return;
    }
    joinList_ = std::move(list);
    joinIndex_ = 0;
    join(joinList_[0]);
}

// Joins the loudest acceptable cell that the world has a record of. If there is no such cell,
// including when the loudest heard cell is unknown to the world, the station starts its own.
void Station::finishAdhocScan() {
    const Candidate* best = nullptr;
    for (const auto& c : candidates_) {
        if (acceptable(c, true) && (!best || c.signalDbm > best->signalDbm))
            best = &c;
    }
    IbssCell* cell = best ? world_.findCell(best->bssid) : nullptr;
    if (cell) {
        world_.joinCell(*cell, *this);
        world_.trace(setup_.name + " joined ad hoc cell " + dot11::formatMac(cell->bssid));
    } else {
        IbssCell params;
        for (auto& b : params.bssid)
            b = static_cast<std::uint8_t>(world_.rng().below(256));
        // Clears the group bit and sets the locally administered bit in the first octet, so the
        // random BSSID is an individual, local address.
        params.bssid[0] = static_cast<std::uint8_t>((params.bssid[0] & 0xFC) | 0x02);
        params.ssid = config_.ssids.empty() ? std::string() : config_.ssids.front();
        std::uint16_t mask = config_.channelMask ? config_.channelMask : kDefaultChannelMask;
        params.channel = config_.channel;
        // The configured channel is used only when it is valid and in the mask. Otherwise the
        // first scanned channel is used, or 1 if nothing was scanned.
        if (!phy::isValidChannel(params.channel) || !(mask & (1u << params.channel))) {
            params.channel = scanChannels_.empty() ? 1 : scanChannels_.front();
        }
        params.beaconPeriodKus =
            config_.beaconPeriodKus ? config_.beaconPeriodKus : kDefaultBeaconPeriodKus;
        params.privacy = config_.wepEnabled;
        params.rates = allowedRates();
        cell = &world_.createCell(*this, params);
        world_.trace(setup_.name + " started ad hoc cell " + dot11::formatMac(cell->bssid));
    }
    // Resetting cell_ before copying the cell's figures drops fields left over from an earlier
    // cell, such as DTIM period and signal. Capability is built from the IBSS bit plus the cell's
    // privacy.
    cell_ = Candidate{};
    forgetRates();
    cell_.bssid = cell->bssid;
    cell_.ssid = cell->ssid;
    cell_.channel = cell->channel;
    cell_.beaconPeriodKus = cell->beaconPeriodKus;
    cell_.rates = cell->rates;
    cell_.capability =
        static_cast<std::uint16_t>(dot11::kCapIbss | (cell->privacy ? dot11::kCapPrivacy : 0));
    tuned_ = cell->channel;
    setState(State::ibss);
    notifyLink();
}

}  // namespace corvex::sim
