#include "sim/world/station.h"

#include <algorithm>
#include <cmath>

#include "sim/world/access_point.h"
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/wep.h"

namespace corvex::sim {

namespace {

constexpr Micros kMicrosPerKus = 1024;
constexpr double kNoSignalDbm = -200.0;
const std::vector<std::uint8_t> kAutomaticRates{phy::kRate1, phy::kRate2, phy::kRate5_5,
                                                phy::kRate11};

std::vector<std::uint8_t> common(const std::vector<std::uint8_t>& a,
                                 const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : a) {
        if (std::find(b.begin(), b.end(), r) != b.end())
            out.push_back(r);
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<std::uint8_t> ratesAllowedBy(const StationConfig& config) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : config.rates) {
        r &= 0x7F;
        if (phy::isValidRate(r) && std::find(out.begin(), out.end(), r) == out.end())
            out.push_back(r);
    }
    return out.empty() ? kAutomaticRates : out;
}

}  // namespace

Station::Station(RadioWorld& world, StationSetup setup)
    : world_(world), setup_(std::move(setup)), allowed_(ratesAllowedBy(config_)) {
    world_.air().attach(*this);
}

Station::~Station() {
    world_.leaveCell(*this);
    world_.air().detach(*this);
}

double Station::txPowerDbm() const {
    if (config_.txPowerMw > 0)
        return phy::mwToDbm(config_.txPowerMw);
    return setup_.txPowerDbm;
}

void Station::setState(State s) {
    state_ = s;
    ++generation_;
}

void Station::after(Micros delay, std::function<void()> fn) {
    std::uint64_t gen = generation_;
    world_.after(delay, [this, gen, fn = std::move(fn)] {
        if (gen == generation_)
            fn();
    });
}

void Station::notifyLink() {
    world_.after(0, [this] {
        if (events_)
            events_->linkChanged();
    });
}

void Station::count(std::uint16_t offset, std::uint32_t amount) {
    if (events_ && amount)
        events_->count(offset, amount);
}

// ---------------------------------------------------------------------------
// Enable, disable, leaving a cell

void Station::enable(const StationConfig& config) {
    bool wasLinked = linked();
    leave();
    config_ = config;
    allowed_ = ratesAllowedBy(config_);
    rateChoice_.valid = false;
    enabled_ = true;
    setState(State::waiting);
    if (wasLinked)
        notifyLink();
    world_.trace(setup_.name + " enabled");
    after(kEnableDelayUs, [this] { startScan(); });
}

void Station::disable() {
    bool wasLinked = linked();
    if (echo_.active)
        echoFinish(EchoStatus::aborted);
    leave();
    enabled_ = false;
    setState(State::off);
    if (wasLinked)
        notifyLink();
    world_.trace(setup_.name + " disabled");
}

void Station::leave() {
    // An echo test cannot outlive the cell it runs in.
    if (echo_.active)
        echoFinish(EchoStatus::error);
    if (state_ == State::ibss)
        world_.leaveCell(*this);
    world_.air().resetNode(*this);
    failPendingTransmits();
    cellMaker_.reset();
}

void Station::failPendingTransmits() {
    for (auto& [id, tag] : pendingTags_) {
        std::uint32_t t = tag;
        world_.after(kNoLinkTxUs, [this, t] {
            if (events_)
                events_->transmitDone(t, false);
        });
    }
    pendingTags_.clear();
}

// ---------------------------------------------------------------------------
// Scanning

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
    if (scanIndex_ >= scanChannels_.size()) {
        finishScan();
        return;
    }
    tuned_ = scanChannels_[scanIndex_];
    std::vector<std::string> ssids = config_.ssids;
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

void Station::noteCandidate(const dot11::Frame& f, const RxInfo& rx) {
    if (f.body.size() < 12)
        return;
    auto e = dot11::parseElements(f.body, 12);
    Candidate c;
    c.bssid = f.header.addr3;
    c.ssid = e.ssid.value_or("");
    c.channel = e.channel.value_or(rx.channel);
    c.beaconPeriodKus = dot11::readU16(f.body, 8);
    c.capability = dot11::readU16(f.body, 10);
    c.rates = dot11::unflagRates(e.rates);
    c.dtimPeriod = e.dtimPeriod.value_or(1);
    c.signalDbm = rx.signalDbm;
    c.maker = e.maker;
    for (auto& known : candidates_) {
        if (known.bssid == c.bssid) {
            if (c.signalDbm > known.signalDbm || c.channel == tuned_)
                known = c;
            return;
        }
    }
    candidates_.push_back(c);
}

bool Station::acceptable(const Candidate& c, bool countMismatches) {
    bool privacy = (c.capability & dot11::kCapPrivacy) != 0;
    bool mixed = c.maker && (c.maker->flags & dot11::kMakerMixedCell);
    if (config_.infrastructure) {
        if (!(c.capability & dot11::kCapEss))
            return false;
        if (!config_.ssids.empty() && !contains(config_.ssids, c.ssid)) {
            if (countMismatches)
                count(stat::kSsidMismatches);
            return false;
        }
        if (!config_.specifiedAps.empty() &&
            std::find(config_.specifiedAps.begin(), config_.specifiedAps.end(), c.bssid) ==
                config_.specifiedAps.end()) {
            if (countMismatches)
                count(stat::kApMismatches);
            return false;
        }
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
                count(stat::kSsidMismatches);
            return false;
        }
        if (privacy != config_.wepEnabled)
            return false;
    }
    if (common(allowedRates(), c.rates).empty()) {
        if (countMismatches)
            count(stat::kRateMismatches);
        return false;
    }
    std::uint16_t mask = config_.channelMask ? config_.channelMask : kDefaultChannelMask;
    return (mask & (1u << c.channel)) != 0;
}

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
        auto it = std::find(config_.specifiedAps.begin(), config_.specifiedAps.end(), c.bssid);
        return static_cast<std::size_t>(it - config_.specifiedAps.begin());
    };
    std::stable_sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.signalDbm > b.signalDbm;
    });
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
        params.bssid[0] = static_cast<std::uint8_t>((params.bssid[0] & 0xFC) | 0x02);
        params.ssid = config_.ssids.empty() ? std::string() : config_.ssids.front();
        std::uint16_t mask = config_.channelMask ? config_.channelMask : kDefaultChannelMask;
        params.channel = config_.channel;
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
    cell_ = Candidate{};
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

// ---------------------------------------------------------------------------
// Joining an access point

void Station::join(const Candidate& c) {
    setState(State::joining);
    cell_ = c;
    tuned_ = c.channel;
    world_.trace(setup_.name + " authenticating with " + dot11::formatMac(c.bssid));
    bool sharedKey = config_.wepEnabled && config_.sharedKeyAuth;
    sendAuth(sharedKey ? dot11::kAuthSharedKey : dot11::kAuthOpen, 1, nullptr);
    after(kAuthTimeoutUs, [this] {
        count(stat::kAuthTimeouts);
        nextCandidate();
    });
}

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

void Station::onAuthentication(const dot11::Frame& f) {
    if (state_ != State::joining || f.header.addr2 != cell_.bssid || f.body.size() < 6)
        return;
    std::uint16_t alg = dot11::readU16(f.body, 0);
    std::uint16_t seq = dot11::readU16(f.body, 2);
    std::uint16_t status = dot11::readU16(f.body, 4);
    if (status != dot11::kStatusSuccess) {
        world_.trace(setup_.name + " authentication rejected by " + dot11::formatMac(cell_.bssid));
        count(stat::kAuthRejects);
        nextCandidate();
        return;
    }
    if (alg == dot11::kAuthSharedKey && seq == 2) {
        auto e = dot11::parseElements(f.body, 6);
        if (!e.challenge) {
            count(stat::kAuthRejects);
            nextCandidate();
            return;
        }
        setState(State::joining);
        sendAuth(alg, 3, &*e.challenge);
        after(kAuthTimeoutUs, [this] {
            count(stat::kAuthTimeouts);
            nextCandidate();
        });
        return;
    }
    if ((alg == dot11::kAuthOpen && seq == 2) || (alg == dot11::kAuthSharedKey && seq == 4)) {
        setState(State::joining);
        sendAssociation();
        after(kAssocTimeoutUs, [this] {
            count(stat::kAssocTimeouts);
            nextCandidate();
        });
    }
}

void Station::sendAssociation() {
    dot11::Writer w;
    std::uint16_t cap = dot11::kCapEss;
    if (config_.wepEnabled)
        cap |= dot11::kCapPrivacy;
    w.u16(cap).u16(std::max<std::uint16_t>(config_.listenInterval, 1));
    w.ssid(cell_.ssid).rates(dot11::flagRates(allowedRates(), {}));
    sendManagement(dot11::kAssocRequest, cell_.bssid, cell_.bssid, w.take(), cell_.channel);
}

void Station::onAssociationResponse(const dot11::Frame& f) {
    if (state_ != State::joining || f.header.addr2 != cell_.bssid || f.body.size() < 6)
        return;
    std::uint16_t status = dot11::readU16(f.body, 2);
    if (status != dot11::kStatusSuccess) {
        world_.trace(setup_.name + " association rejected by " + dot11::formatMac(cell_.bssid));
        count(stat::kAssocRejects);
        nextCandidate();
        return;
    }
    auto e = dot11::parseElements(f.body, 6);
    becomeAssociated(e.maker ? e.maker : cell_.maker);
}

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

void Station::monitorTick() {
    if (beaconSeen_) {
        missedBeacons_ = 0;
    } else {
        ++missedBeacons_;
        count(stat::kMissedBeacons);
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
        if (state_ != State::associated)
            return;
    }
    after(cell_.beaconPeriodKus * kMicrosPerKus, [this] { monitorTick(); });
}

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
        if (c.signalDbm < phy::kSensitivityDbm || !acceptable(c, false))
            continue;
        if (!best || c.signalDbm > best->signalDbm) {
            bestCandidate = c;
            best = &bestCandidate;
        }
    }
    if (!best || best->signalDbm < current + kRoamHysteresisDb)
        return;
    world_.trace(setup_.name + " roaming from " + dot11::formatMac(cell_.bssid) + " to " +
                 dot11::formatMac(best->bssid));
    // Leave the old cell first: the link drops, then rises with the new BSSID.
    Candidate old = cell_;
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

void Station::linkLost(const std::string& reason) {
    world_.trace(setup_.name + " lost the link to " + dot11::formatMac(cell_.bssid) + ": " +
                 reason);
    leave();
    setState(State::waiting);
    notifyLink();
    after(kRelinkDelayUs, [this] { startScan(); });
}

// ---------------------------------------------------------------------------
// Frames

void Station::sendManagement(std::uint8_t subtype, const MacAddress& to, const MacAddress& bssid,
                             std::vector<std::uint8_t> body, std::uint16_t channel,
                             bool isProtected) {
    dot11::Header h;
    h.subtype = subtype;
    h.flags = isProtected ? dot11::kProtected : 0;
    h.addr1 = to;
    h.addr2 = config_.address;
    h.addr3 = bssid;
    dot11::Writer w;
    w.header(h).bytes(body);
    TxRequest req;
    req.mpdu = w.take();
    req.rate = phy::kRate1;
    req.channel = channel;
    req.maxRetries = dot11::isGroup(to) ? 0 : kManagementRetryLimit;
    world_.air().send(*this, std::move(req));
}

void Station::onFrame(const dot11::Frame& f, const RxInfo& rx) {
    if (!enabled_)
        return;
    const auto& h = f.header;
    if (h.type == dot11::kTypeManagement) {
        switch (h.subtype) {
            case dot11::kBeacon: {
                auto e = dot11::parseElements(f.body, 12);
                if (events_)
                    events_->beaconHeard(e.channel.value_or(rx.channel));
                if (state_ == State::scanning)
                    noteCandidate(f, rx);
                if (linked() && h.addr3 == cell_.bssid) {
                    beaconSeen_ = true;
                    // In power save mode the station sleeps through the
                    // beacons between DTIMs: it expects them, but hears
                    // and counts only the DTIM beacons.
                    bool asleep = state_ == State::associated && config_.powerSaveMode != 0 &&
                                  e.dtimCount.value_or(0) != 0;
                    if (!asleep)
                        count(stat::kBeaconsRx);
                }
                break;
            }
            case dot11::kProbeResponse:
                if (state_ == State::scanning && h.addr1 == config_.address)
                    noteCandidate(f, rx);
                break;
            case dot11::kProbeRequest:
                if (state_ == State::ibss) {
                    if (IbssCell* cell = world_.findCell(cell_.bssid))
                        world_.answerCellProbe(*this, *cell, f);
                }
                break;
            case dot11::kAuthentication:
                if (h.addr1 == config_.address)
                    onAuthentication(f);
                break;
            case dot11::kAssocResponse:
                if (h.addr1 == config_.address)
                    onAssociationResponse(f);
                break;
            case dot11::kDisassociation:
            case dot11::kDeauthentication:
                if (state_ == State::associated && h.addr1 == config_.address &&
                    h.addr2 == cell_.bssid)
                    linkLost("told to leave by the access point");
                break;
            default:
                break;
        }
        return;
    }
    if (h.type == dot11::kTypeData)
        onData(f);
}

void Station::onData(const dot11::Frame& f) {
    const auto& h = f.header;
    MacAddress destination = h.addr1, source;
    if (state_ == State::associated) {
        if ((h.flags & (dot11::kToDs | dot11::kFromDs)) != dot11::kFromDs || h.addr2 != cell_.bssid)
            return;
        source = h.addr3;
    } else if (state_ == State::ibss) {
        if ((h.flags & (dot11::kToDs | dot11::kFromDs)) || h.addr3 != cell_.bssid)
            return;
        source = h.addr2;
    } else {
        return;
    }
    if (destination != config_.address && !dot11::isGroup(destination))
        return;
    // A group frame we sent ourselves, relayed back by the access point.
    if (source == config_.address)
        return;

    std::vector<std::uint8_t> plain;
    if (h.flags & dot11::kProtected) {
        auto opened = config_.wepEnabled ? wep::decrypt(config_.keys, f.body) : std::nullopt;
        if (!opened) {
            count(stat::kWepErrors);
            return;
        }
        count(stat::kWepOk);
        plain = std::move(*opened);
    } else {
        if (config_.wepEnabled && !config_.allowMixedCells) {
            count(stat::kRxDiscards);
            return;
        }
        plain.assign(f.body.begin(), f.body.end());
    }
    auto frame = dot11::toEthernet(destination, source, plain);

    // Echo test frames belong to the firmware, not to the host.
    if (auto m = echo::parse(frame)) {
        if (m->op == echo::kOpReply && destination == config_.address) {
            echoReply(*m);
        } else if (auto reply = reflector_.reflect(frame, config_.address)) {
            auto r = *reply;
            world_.after(RadioWorld::kProcessingUs, [this, r, gen = generation_] {
                if (gen != generation_ || !linked())
                    return;
                sendData(r.frame, std::nullopt, r.rate,
                         r.retries ? std::nullopt : std::optional<unsigned>(0), {});
            });
        }
        return;
    }

    // The adapter counts the frames it hands to the host.
    if (events_)
        events_->frameReceived(frame);
}

void Station::transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) {
    // The adapter counts what the host sent and what failed; the radio
    // counts what happened on the air.
    auto fail = [this, tag] {
        world_.after(kNoLinkTxUs, [this, tag] {
            if (events_)
                events_->transmitDone(tag, false);
        });
    };
    if (frame.size() > kMaxEthernetFrame || !linked()) {
        fail();
        return;
    }
    if (!sendData(frame, tag, 0, std::nullopt, {}))
        fail();
}

bool Station::sendData(const std::vector<std::uint8_t>& ethernet, std::optional<std::uint32_t> tag,
                       std::uint8_t rateOverride, std::optional<unsigned> retries,
                       std::function<void(const TxOutcome&)> done) {
    auto eth = dot11::fromEthernet(ethernet);
    if (!eth || !linked())
        return false;
    const WepKey* key = nullptr;
    std::uint8_t index = config_.txKeyIndex & 3;
    if (config_.wepEnabled) {
        key = &config_.keys[index];
        if (!wep::keyUsable(*key))
            return false;
    }
    // Without a key the body goes out as it is.
    std::vector<std::uint8_t> body =
        key ? data::seal(eth->body, key, index, ivCounter_) : std::move(eth->body);
    bool infrastructure = state_ == State::associated;
    bool groupOnAir = !infrastructure && dot11::isGroup(eth->destination);
    TxRequest req;
    req.mpdu = infrastructure ? data::frame(dot11::kToDs, cell_.bssid, config_.address,
                                            eth->destination, body, key != nullptr)
                              : data::frame(0, eth->destination, config_.address, cell_.bssid, body,
                                            key != nullptr);
    req.rate = phy::isValidRate(rateOverride) ? rateOverride : rateTowards(eth->destination);
    req.channel = cell_.channel;
    req.shortPreamble = config_.shortHeaders;
    req.maxRetries = groupOnAir ? 0 : retries.value_or(retryLimit());
    std::uint64_t id = nextSendId_++;
    if (tag)
        pendingTags_[id] = *tag;
    req.done = [this, id, groupOnAir, done = std::move(done)](const TxOutcome& o) {
        count(o.deferred ? stat::kDeferredProtocol : stat::kNoDeferral);
        count(stat::kRetryLong, o.retries);
        if (!groupOnAir) {
            if (o.acknowledged) {
                count(stat::kAckRx);
                count(stat::kNoAck, o.retries);
            } else {
                count(stat::kNoAck, o.retries + 1);
                count(stat::kMaxRetries);
            }
        }
        if (done)
            done(o);
        auto it = pendingTags_.find(id);
        if (it != pendingTags_.end()) {
            std::uint32_t t = it->second;
            pendingTags_.erase(it);
            if (events_)
                events_->transmitDone(t, o.acknowledged);
        }
    };
    world_.air().send(*this, std::move(req));
    return true;
}

// ---------------------------------------------------------------------------
// Link figures

const std::vector<std::uint8_t>& Station::usableRates(bool* shared) const {
    RateChoice& c = rateChoice_;
    if (!c.valid || c.cellRates != cell_.rates) {
        c.cellRates = cell_.rates;
        c.usable = common(allowed_, cell_.rates);
        c.shared = !c.usable.empty();
        if (!c.shared)
            c.usable = allowed_;
        c.valid = true;
        c.chosenValid = false;
    }
    if (shared)
        *shared = c.shared;
    return c.usable;
}

std::uint8_t Station::chooseRate(double snrDb) const {
    const std::vector<std::uint8_t>& rates = usableRates();
    RateChoice& c = rateChoice_;
    if (!c.chosenValid || c.snrDb != snrDb) {
        c.chosen = phy::selectRate(snrDb, rates);
        c.snrDb = snrDb;
        c.chosenValid = true;
    }
    return c.chosen;
}

unsigned Station::retryLimit() const {
    return config_.longRetryLimit ? config_.longRetryLimit - 1u : kDefaultRetryLimit;
}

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

std::uint8_t Station::rateTowards(const MacAddress& destination) const {
    const std::vector<std::uint8_t>& rates = usableRates();
    if (rates.size() == 1)
        return rates.front();
    AirNode* partner = cellPartner();
    if (state_ == State::ibss && !dot11::isGroup(destination)) {
        for (AirNode* n : world_.air().nodes()) {
            if (n != this && n->nodeAddress() == destination && n->radioOn())
                partner = n;
        }
    }
    if (state_ == State::ibss && dot11::isGroup(destination))
        return *std::min_element(rates.begin(), rates.end());
    if (!partner)
        return *std::min_element(rates.begin(), rates.end());
    double snr = world_.air().signalDbm(*partner, *this, cell_.channel) -
                 world_.air().noiseDbm(cell_.channel);
    return chooseRate(snr);
}

LinkState Station::link() const {
    LinkState s;
    double noise = world_.air().noiseDbm(tuned_);
    SignalTableEntry n = signalTableEntry(rawStrengthFromDbm(static_cast<int>(std::lround(noise))));
    s.noisePercent = n.percent;
    s.noiseDbm = n.dbmMagnitude;
    if (!linked())
        return s;
    s.associated = true;
    s.bssid = cell_.bssid;
    s.ssid = cell_.ssid;
    if (state_ == State::associated && cellMaker_) {
        s.apName = cellMaker_->name;
        s.apIp = cellMaker_->ip;
    }
    s.channel = cell_.channel;
    s.beaconPeriodKus = cell_.beaconPeriodKus;
    s.dtimPeriod = cell_.dtimPeriod;
    s.txRate = rateTowards(state_ == State::associated ? cell_.bssid : dot11::kBroadcast);
    if (state_ == State::ibss) {
        bool shared = false;
        usableRates(&shared);
        if (shared && cellPartner()) {
            double snr = linkSignalDbm() - noise;
            s.txRate = chooseRate(snr);
        }
    }
    double signal = linkSignalDbm();
    if (signal > kNoSignalDbm) {
        s.rawStrength = rawStrengthFromDbm(static_cast<int>(std::lround(signal)));
        s.strengthPercent = signalTableEntry(s.rawStrength).percent;
        s.quality = phy::qualityFromSnr(signal - noise);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Echo test

void Station::startEcho(const EchoRequest& given) {
    // The record image the host wrote is the request; the parsed fields are
    // a convenience that may not carry everything (transmit type, retries).
    const EchoRequest request =
        given.raw.size() >= echo_request::kDelay + 2 ? parseEchoRequest(given.raw) : given;
    if (request.control & kEchoStop) {
        if (echo_.active)
            echoFinish(EchoStatus::aborted);
        return;
    }
    if (!(request.control & kEchoStart))
        return;
    echo_.request = request;
    echo_.results = echo::Results{};
    echo_.results.status = EchoStatus::active;
    ++echo_.testId;
    echo_.nextSequence = 0;
    echo_.outstanding.clear();
    echo_.active = true;
    std::uint64_t gen = ++echo_.generation;
    world_.trace(setup_.name + " echo test to " + dot11::formatMac(request.destination) + ", " +
                 std::to_string(request.count) + " packets");
    world_.after(0, [this, gen] { echoStep(gen); });
}

void Station::echoStep(std::uint64_t generation) {
    if (!echo_.active || generation != echo_.generation)
        return;
    if (!linked()) {
        echoFinish(EchoStatus::error);
        return;
    }
    if (echo_.results.sent >= echo_.request.count) {
        echoCheckDone();
        return;
    }
    const EchoRequest& r = echo_.request;
    echo::Message m;
    m.generic = (r.control & kEchoGenericDestination) != 0;
    m.op = echo::kOpRequest;
    m.testId = echo_.testId;
    m.sequence = echo_.nextSequence++;
    m.sentAtUs = static_cast<std::uint32_t>(world_.clock().now());
    m.target = r.destination;
    m.destination = r.txType == 1 ? echo::kMulticastAddress : r.destination;
    m.source = config_.address;
    m.rate = static_cast<std::uint8_t>(r.rate);
    m.retries = r.retries != 0;
    auto frame = echo::build(m, r.size);
    bool groupOnAir = state_ == State::ibss && dot11::isGroup(m.destination);
    ++echo_.results.sent;
    echo_.outstanding[m.sequence] = {world_.clock().now(), false};
    std::uint16_t seq = m.sequence;
    std::optional<unsigned> retries = r.retries ? std::nullopt : std::optional<unsigned>(0);
    bool sent = sendData(frame, std::nullopt, static_cast<std::uint8_t>(r.rate), retries,
                         [this, generation, seq, groupOnAir](const TxOutcome& o) {
                             echoSent(generation, seq, groupOnAir, o);
                         });
    if (!sent)
        echoFinish(EchoStatus::error);
}

void Station::echoSent(std::uint64_t generation, std::uint16_t sequence, bool groupOnAir,
                       const TxOutcome& o) {
    if (!echo_.active || generation != echo_.generation)
        return;
    echo_.results.totalRetries = static_cast<std::uint16_t>(echo_.results.totalRetries + o.retries);
    auto it = echo_.outstanding.find(sequence);
    if (it != echo_.outstanding.end()) {
        if (!o.acknowledged && !groupOnAir) {
            ++echo_.results.lostToTarget;
            echo_.outstanding.erase(it);
        } else {
            it->second.acknowledged = !groupOnAir;
            world_.after(kEchoReplyTimeoutUs, [this, generation, sequence] {
                if (!echo_.active || generation != echo_.generation)
                    return;
                auto late = echo_.outstanding.find(sequence);
                if (late == echo_.outstanding.end())
                    return;
                if (late->second.acknowledged) {
                    ++echo_.results.lostToSource;
                } else {
                    ++echo_.results.lostToTarget;
                }
                echo_.outstanding.erase(late);
                echoCheckDone();
            });
        }
    }
    Micros delay = static_cast<Micros>(std::max<std::uint16_t>(echo_.request.delayMs, 1)) * 1000;
    world_.after(delay, [this, generation] { echoStep(generation); });
    echoCheckDone();
}

void Station::echoReply(const echo::Message& m) {
    if (!echo_.active || m.testId != echo_.testId)
        return;
    auto it = echo_.outstanding.find(m.sequence);
    if (it == echo_.outstanding.end())
        return;
    Micros rtt = world_.clock().now() - it->second.sentAt;
    echo_.results.totalTimeUs += static_cast<std::uint32_t>(rtt);
    LinkState ls = link();
    echo_.results.addSample(ls.quality, ls.rawStrength);
    echo_.outstanding.erase(it);
    echoCheckDone();
}

void Station::echoCheckDone() {
    if (echo_.active && echo_.results.sent >= echo_.request.count && echo_.outstanding.empty())
        echoFinish(EchoStatus::echoComplete);
}

void Station::echoFinish(EchoStatus status) {
    echo_.results.status = status;
    echo_.active = false;
    ++echo_.generation;
    world_.trace(setup_.name + " echo test ended with status " +
                 std::to_string(static_cast<unsigned>(status)) + ": sent " +
                 std::to_string(echo_.results.sent) + ", lost to target " +
                 std::to_string(echo_.results.lostToTarget) + ", lost to source " +
                 std::to_string(echo_.results.lostToSource));
}

}  // namespace corvex::sim
