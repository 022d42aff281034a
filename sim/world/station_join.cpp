// Joining an access point: authentication (open system or shared key),
// association, watching the beacons, roaming, and losing the link.
#include "sim/world/access_point.h"
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/station.h"
#include "sim/world/wep.h"

namespace corvex::sim {

namespace {

// 802.11 time units: one kus is 1024 microseconds.
constexpr Micros kMicrosPerKus = 1024;

}  // namespace

// setState drops callbacks left from the previous attempt; shared key authentication is used only
// when WEP is on. If nothing answers within kAuthTimeoutUs, the next candidate is tried.
void Station::join(const Candidate& c) {
    setState(State::joining);
    cell_ = c;
    forgetRates();
    tuned_ = c.channel;
    world_.trace(setup_.name + " authenticating with " + dot11::formatMac(c.bssid));
    bool sharedKey = config_.wepEnabled && config_.sharedKeyAuth;
    sendAuth(sharedKey ? dot11::kAuthSharedKey : dot11::kAuthOpen, 1, nullptr);
    after(kAuthTimeoutUs, [this] {
        count(Statistics32::kAuthTimeouts);
        nextCandidate();
    });
}

// When the list is exhausted the station waits kRescanIntervalUs and scans again.
void Station::nextCandidate() {
    ++joinIndex_;
    if (joinIndex_ < joinList_.size()) {
        join(joinList_[joinIndex_]);
        return;
    }
    world_.trace(setup_.name + " could not join any cell");
    setState(State::waiting);
    after(kRescanIntervalUs, [this] { startScan(); });
}

// With a challenge, the body is encrypted with the transmit key and marked protected; if that key
// is unusable nothing is sent and the caller's timeout moves on.
void Station::sendAuth(std::uint16_t alg, std::uint16_t seq,
                       const std::vector<std::uint8_t>* challenge) {
    dot11::Writer w;
    w.u16(alg).u16(seq).u16(dot11::kStatusSuccess);
    if (challenge)
        w.element(dot11::kIeChallenge, *challenge);
    std::vector<std::uint8_t> body = w.take();
    bool isProtected = false;
    if (challenge) {
        std::uint8_t index = config_.txKeyIndex & 3;
        const WepKey& key = config_.keys[index];
        if (!wep::keyUsable(key))
            return;  // the AP times us out, as with a wrong key
        body = data::seal(body, &key, index, ivCounter_);
        isProtected = true;
    }
    sendManagement(dot11::kAuthentication, cell_.bssid, cell_.bssid, std::move(body), cell_.channel,
                   isProtected);
}

// Frames outside joining, from another BSSID or shorter than the six bytes of algorithm, sequence
// and status are ignored. Any combination not handled below is ignored too, leaving the pending
// timeout running.
void Station::onAuthentication(const dot11::Frame& f) {
    if (state_ != State::joining || f.header.addr2 != cell_.bssid || f.body.size() < 6)
        return;
    std::uint16_t alg = loadLe16OrZero(f.body, 0);
    std::uint16_t seq = loadLe16OrZero(f.body, 2);
    std::uint16_t status = loadLe16OrZero(f.body, 4);
    if (status != dot11::kStatusSuccess) {
        world_.trace(setup_.name + " authentication rejected by " + dot11::formatMac(cell_.bssid));
        count(Statistics32::kAuthRejects);
        nextCandidate();
        return;
    }
    if (alg == dot11::kAuthSharedKey && seq == 2) {
        auto e = dot11::parseElements(f.body, 6);
        if (!e.challenge) {
            count(Statistics32::kAuthRejects);
            nextCandidate();
            return;
        }
        // Re-entering the same state bumps the generation, dropping the timeout for step 1 before
        // a new one is armed for step 3.
        setState(State::joining);
        sendAuth(alg, 3, &*e.challenge);
        after(kAuthTimeoutUs, [this] {
            count(Statistics32::kAuthTimeouts);
            nextCandidate();
        });
        return;
    }
    // Open system ends at step 2, shared key at step 4; both continue with association.
    if ((alg == dot11::kAuthOpen && seq == 2) || (alg == dot11::kAuthSharedKey && seq == 4)) {
        setState(State::joining);
        sendAssociation();
        after(kAssocTimeoutUs, [this] {
            count(Statistics32::kAssocTimeouts);
            nextCandidate();
        });
    }
}

void Station::sendAssociation() {
    dot11::Writer w;
    std::uint16_t cap = dot11::kCapEss;
    if (config_.wepEnabled)
        cap |= dot11::kCapPrivacy;
    // A listen interval of zero is raised to 1.
    w.u16(cap).u16(std::max<std::uint16_t>(config_.listenInterval, 1));
    w.ssid(cell_.ssid).rates(dot11::flagRates(allowedRates(), {}));
    sendManagement(dot11::kAssocRequest, cell_.bssid, cell_.bssid, w.take(), cell_.channel);
}

// The status follows the two-byte capability field, and the elements start after the six fixed
// bytes; maker information from the response wins over what scanning heard.
void Station::onAssociationResponse(const dot11::Frame& f) {
    if (state_ != State::joining || f.header.addr2 != cell_.bssid || f.body.size() < 6)
        return;
    std::uint16_t status = loadLe16OrZero(f.body, 2);
    if (status != dot11::kStatusSuccess) {
        world_.trace(setup_.name + " association rejected by " + dot11::formatMac(cell_.bssid));
        count(Statistics32::kAssocRejects);
        nextCandidate();
        return;
    }
    auto e = dot11::parseElements(f.body, 6);
    becomeAssociated(e.maker ? e.maker : cell_.maker);
}

// beaconSeen_ starts true so the first tick counts no miss, and the first roaming check waits a
// full kRoamCheckUs.
void Station::becomeAssociated(const std::optional<dot11::MakerInfo>& maker) {
    setState(State::associated);
    cellMaker_ = maker;
    beaconSeen_ = true;
    missedBeacons_ = 0;
    lastRoamCheck_ = world_.clock().now();
    world_.trace(setup_.name + " associated with " + dot11::formatMac(cell_.bssid) + " \"" +
                 cell_.ssid + "\" channel " + std::to_string(cell_.channel));
    notifyLink();
    after(cell_.beaconPeriodKus * kMicrosPerKus, [this] { monitorTick(); });
}

// Runs once per beacon period: with 100 kus that is 102,400 µs, so 8 missed beacons in a row end
// the link after about 819 ms.
void Station::monitorTick() {
    if (beaconSeen_) {
        missedBeacons_ = 0;
    } else {
        ++missedBeacons_;
        count(Statistics32::kMissedBeacons);
    }
    beaconSeen_ = false;
    if (missedBeacons_ >= kBeaconLossLimit) {
        linkLost("beacons lost");
        return;
    }
    Micros now = world_.clock().now();
    if (now - lastRoamCheck_ >= kRoamCheckUs) {
        lastRoamCheck_ = now;
        considerRoaming();
        // Roaming left the cell and started a new join, so this monitor stops; becomeAssociated
        // starts a new one.
        if (state_ != State::associated)
            return;
    }
    after(cell_.beaconPeriodKus * kMicrosPerKus, [this] { monitorTick(); });
}

// Roaming is only considered below kRoamThresholdDbm, and candidates are built directly from the
// world's running access points rather than from a scan.
void Station::considerRoaming() {
    // A cell that has gone quiet is left by the beacon-loss rule, not here.
    if (missedBeacons_ > 0)
        return;
    double current = linkSignalDbm();
    if (current >= kRoamThresholdDbm)
        return;
    // The firmware keeps hearing other cells' beacons between its own.
    const Candidate* best = nullptr;
    Candidate bestCandidate;
    for (const auto& ap : world_.accessPoints()) {
        const AccessPointSetup& s = ap->setup();
        if (!ap->up() || s.bssid == cell_.bssid)
            continue;
        Candidate c;
        c.bssid = s.bssid;
        c.ssid = s.ssid;
        c.channel = s.channel;
        c.capability = static_cast<std::uint16_t>(dot11::kCapEss |
                                                  (s.wep != WepMode::off ? dot11::kCapPrivacy : 0));
        c.rates = s.rates;
        c.beaconPeriodKus = s.beaconPeriodKus;
        c.dtimPeriod = s.dtimPeriod;
        c.signalDbm = world_.air().signalDbm(*ap, *this, s.channel, s.channel);
        dot11::MakerInfo m;
        m.flags = s.wep == WepMode::mixed ? dot11::kMakerMixedCell : 0;
        m.name = s.name.substr(0, 16);
        m.ip = s.ip;
        c.maker = m;
        // Cells below receiver sensitivity or not acceptable are skipped; passing false keeps
        // mismatches out of the statistics.
        if (c.signalDbm < phy::kSensitivityDbm || !acceptable(c, false))
            continue;
        if (!best || c.signalDbm > best->signalDbm) {
            bestCandidate = c;
            best = &bestCandidate;
        }
    }
    // Example: at -80 dBm on the current cell, a candidate must reach at least -72 dBm.
    if (!best || best->signalDbm < current + kRoamHysteresisDb)
        return;
    world_.trace(setup_.name + " roaming from " + dot11::formatMac(cell_.bssid) + " to " +
                 dot11::formatMac(best->bssid));
    // Leave the old cell first: the link drops, then rises with the new BSSID.
    Candidate old = cell_;
    // leave() runs before the disassociation is sent, and the state becomes joining before
    // notifyLink, so the host sees the link drop before it rises with the new BSSID. With a single
    // candidate, a failed join goes straight to rescanning.
    leave();
    dot11::Writer w;
    w.u16(dot11::kReasonDisassocLeaving);
    sendManagement(dot11::kDisassociation, old.bssid, old.bssid, w.take(), old.channel);
    setState(State::joining);
    notifyLink();
    joinList_ = {*best};
    joinIndex_ = 0;
    join(joinList_[0]);
}

// After the link is lost the station waits kRelinkDelayUs, then scans again.
void Station::linkLost(const std::string& reason) {
    world_.trace(setup_.name + " lost the link to " + dot11::formatMac(cell_.bssid) + ": " +
                 reason);
    leave();
    setState(State::waiting);
    notifyLink();
    after(kRelinkDelayUs, [this] { startScan(); });
}

}  // namespace corvex::sim
