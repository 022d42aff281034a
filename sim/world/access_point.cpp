/*
 * Simulates an access point in the radio world. While up, it beacons on its channel, answers probe
 * requests, runs open and shared-key authentication and then association, bridges data from
 * associated stations into the world, and delivers Ethernet frames from the world to its stations
 * with WEP and per-station rate adaptation. auth_ holds each station's authentication progress and
 * stations_ holds its association; deauthentication, ageing out and forgetStation remove them.
 * Every setUp change bumps generation_, and each deferred callback checks both the generation and
 * up_, so work scheduled before a down or up change is dropped. Replies go through world_.after
 * with the processing delay before reaching air().send or world_.distribute.
 */
#include "sim/world/access_point.h"

#include <algorithm>

#include "contract/byte_order.h"
#include "sim/world/frames.h"
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/wep.h"

namespace corvex::sim {

namespace {

// Beacon periods are in kus; one kus is 1024 µs, so 100 kus is 102400 µs.
constexpr Micros kMicrosPerKus = 1024;
// The top two bits are ORed into the association ID sent in every association response, including
// refusals, where the ID is 0 and the field reads 0xC000.
constexpr std::uint16_t kAidFlags = 0xC000;

// Falls back to phy::kRate1 when the list is empty, so a frame always has a rate.
std::uint8_t lowestRate(const std::vector<std::uint8_t>& rates) {
    return rates.empty() ? phy::kRate1 : *std::min_element(rates.begin(), rates.end());
}

}  // namespace

// The access point is attached to the air from construction until destruction even while down;
// onFrame and deliver check up_ themselves.
AccessPoint::AccessPoint(RadioWorld& world, AccessPointSetup setup)
    : world_(world), setup_(std::move(setup)), ip_(setup_.bssid, setup_.ip) {
    world_.air().attach(*this);
    if (setup_.up)
        setUp(true);
}

AccessPoint::~AccessPoint() {
    world_.air().detach(*this);
}

// Does nothing when the state is unchanged. Any real change forgets every association and
// authentication and resets this node on the air; going up also restarts the TSF origin and the
// beacon count.
void AccessPoint::setUp(bool up) {
    if (up == up_)
        return;
    up_ = up;
    ++generation_;
    stations_.clear();
    auth_.clear();
    world_.air().resetNode(*this);
    world_.trace("ap " + setup_.name + (up ? " up" : " down"));
    if (!up)
        return;
    tsfStart_ = world_.clock().now();
    beaconCount_ = 0;
    // Access points do not start in step: the first beacon comes somewhere
    // within the first beacon period.
    Micros interval = setup_.beaconPeriodKus * kMicrosPerKus;
    // The +1 keeps the first beacon strictly after tsfStart_ even when the draw is zero. With 100
    // kus, it falls 1 to 102400 µs after coming up.
    scheduleBeacon(tsfStart_ + world_.rng().below(static_cast<std::uint32_t>(interval)) + 1);
}

void AccessPoint::scheduleBeacon(Micros at) {
    // Each beacon is due one period after the last one was due, not after
    // its callback ran: on real time callbacks run late, and arming from
    // their time would make the beacons drift.
    const std::uint64_t gen = generation_;
    const Micros now = world_.air().now();
    // The delay is measured against the air's clock and is zero when the due time has already
    // passed, so a late beacon goes out at once.
    world_.after(at > now ? at - now : 0, [this, gen, at] {
        // A callback from an earlier up period, or one that runs while down, ends its beacon chain
        // here.
        if (gen != generation_ || !up_) {
            return;
        }
        // Stations are aged only here, so a silent station is removed at the first beacon after
        // its inactivity limit.
        ageStations();
        sendBeacon();
        scheduleBeacon(at + setup_.beaconPeriodKus * kMicrosPerKus);
    });
}

// ESS is always set; privacy is advertised for both WepMode::on and WepMode::mixed.
std::uint16_t AccessPoint::capability() const {
    std::uint16_t cap = dot11::kCapEss;
    if (setup_.wep != WepMode::off)
        cap |= dot11::kCapPrivacy;
    return cap;
}

// Serves both beacons (with a TIM) and probe responses (beacon false, no TIM). Only sendBeacon
// stamps the leading timestamp, so probe responses carry a timestamp of zero.
std::vector<std::uint8_t> AccessPoint::beaconBody(bool beacon) const {
    dot11::Writer w;
    w.u64(0);  // timestamp, stamped when the frame goes on the air
    w.u16(setup_.beaconPeriodKus).u16(capability());
    w.ssid(setup_.ssid);
    w.rates(dot11::flagRates(setup_.rates, setup_.basicRates));
    std::uint8_t ds = static_cast<std::uint8_t>(setup_.channel);
    w.element(dot11::kIeDsParameter, std::span(&ds, 1));
    if (beacon) {
        // DTIM count = (period-1) - (beaconCount_ % period), with the period clamped to at least
        // 1. For period 3, beacons 0, 1, 2, 3 carry counts 2, 1, 0, 2. The two trailing zero bytes
        // advertise no buffered traffic.
        std::uint16_t period = std::max<std::uint16_t>(setup_.dtimPeriod, 1);
        std::uint8_t tim[4] = {static_cast<std::uint8_t>((period - 1) - (beaconCount_ % period)),
                               static_cast<std::uint8_t>(period), 0, 0};
        w.element(dot11::kIeTim, tim);
    }
    dot11::MakerInfo info;
    // The mixed-cell flag is set only for WepMode::mixed, and the name is cut to 16 bytes.
    info.flags = setup_.wep == WepMode::mixed ? dot11::kMakerMixedCell : 0;
    info.name = setup_.name.substr(0, 16);
    info.ip = setup_.ip;
    w.element(dot11::kIeVendor, dot11::makerElement(info));
    return w.take();
}

void AccessPoint::sendBeacon() {
    dot11::Header h;
    h.subtype = dot11::kBeacon;
    h.addr1 = dot11::kBroadcast;
    h.addr2 = h.addr3 = setup_.bssid;
    dot11::Writer w;
    w.header(h).bytes(beaconBody(true));
    TxRequest req;
    req.mpdu = w.take();
    req.rate = lowestRate(setup_.basicRates);
    req.channel = setup_.channel;
    req.basicRates = setup_.basicRates;
    Micros tsfStart = tsfStart_;
    // Writes the TSF, meaning the air time of transmission minus the tsfStart_ captured when the
    // beacon was built, into the eight bytes that beaconBody reserved right after the header.
    req.stamp = [tsfStart](std::vector<std::uint8_t>& mpdu, Micros at) {
        std::uint64_t tsf = at - tsfStart;
        storeLe64(mpdu, dot11::kHeaderBytes, tsf);
    };
    // Incremented after the body is built, so the DTIM count in this beacon comes from the count
    // before it.
    ++beaconCount_;
    ++beaconsSent_;
    world_.air().send(*this, std::move(req), true);
}

// Frames to group addresses get no retries and others get kRetryLimit. The frame goes on the air
// only after kProcessingUs, and only if the access point stayed up within the same generation.
void AccessPoint::sendManagement(std::uint8_t subtype, const MacAddress& to,
                                 std::vector<std::uint8_t> body, bool isProtected) {
    dot11::Header h;
    h.subtype = subtype;
    h.flags = isProtected ? dot11::kProtected : 0;
    h.addr1 = to;
    h.addr2 = h.addr3 = setup_.bssid;
    dot11::Writer w;
    w.header(h).bytes(body);
    TxRequest req;
    req.mpdu = w.take();
    req.rate = lowestRate(setup_.basicRates);
    req.channel = setup_.channel;
    req.basicRates = setup_.basicRates;
    req.maxRetries = dot11::isGroup(to) ? 0 : kRetryLimit;
    std::uint64_t gen = generation_;
    // Holds the request until the delayed callback moves it out onto the air.
    auto shared = std::make_shared<TxRequest>(std::move(req));
    world_.after(RadioWorld::kProcessingUs, [this, gen, shared] {
        if (gen == generation_ && up_)
            world_.air().send(*this, std::move(*shared));
    });
}

void AccessPoint::onFrame(const dot11::Frame& f, const RxInfo&) {
    if (!up_)
        return;
    const auto& h = f.header;
    if (h.type == dot11::kTypeManagement) {
        // Probe requests are handled before the BSSID check because they may be broadcast or aimed
        // at other access points.
        if (h.subtype == dot11::kProbeRequest) {
            onProbeRequest(f);
            return;
        }
        if (h.addr1 != setup_.bssid)
            return;
        switch (h.subtype) {
            case dot11::kAuthentication:
                onAuthentication(f);
                break;
            case dot11::kAssocRequest:
                onAssociationRequest(f, false);
                break;
            // Subtype 2 is the reassociation request; its response goes out as subtype 3.
            case 2:  // reassociation request
                onAssociationRequest(f, true);
                break;
            case dot11::kDisassociation:
                // Disassociation keeps the authentication, so the station may associate again
                // without re-authenticating; deauthentication also removes it.
                stations_.erase(h.addr2);
                break;
            case dot11::kDeauthentication:
                stations_.erase(h.addr2);
                auth_.erase(h.addr2);
                break;
            default:
                break;
        }
        return;
    }
    // Only frames to this BSSID that go to the distribution system (ToDS set, FromDS clear) are
    // bridged.
    if (h.type == dot11::kTypeData && h.addr1 == setup_.bssid && (h.flags & dot11::kToDs) &&
        !(h.flags & dot11::kFromDs)) {
        onData(f);
    }
}

void AccessPoint::onProbeRequest(const dot11::Frame& f) {
    auto e = dot11::parseElements(f.body, 0);
    // An absent or empty SSID matches any access point; any other SSID must equal this one
    // exactly.
    if (e.ssid && !e.ssid->empty() && *e.ssid != setup_.ssid)
        return;
    if (!dot11::isGroup(f.header.addr1) && f.header.addr1 != setup_.bssid)
        return;
    sendManagement(dot11::kProbeResponse, f.header.addr2, beaconBody(false));
}

void AccessPoint::onAuthentication(const dot11::Frame& f) {
    const MacAddress& who = f.header.addr2;
    std::vector<std::uint8_t> plain(f.body.begin(), f.body.end());
    // A protected body is decrypted before parsing. On failure, the station's authentication is
    // forgotten and it receives sequence 4 with a challenge failure.
    if (f.header.flags & dot11::kProtected) {
        auto opened = wep::decrypt(setup_.keys, f.body);
        if (!opened) {
            // The response to the challenge does not decrypt with our key.
            ++wepErrors_;
            dot11::Writer w;
            w.u16(dot11::kAuthSharedKey).u16(4).u16(dot11::kStatusChallengeFailure);
            auth_.erase(who);
            sendManagement(dot11::kAuthentication, who, w.take());
            return;
        }
        plain = *opened;
    }
    // Needs at least 6 bytes: algorithm, sequence number and status. Any combination other than
    // the three handled below gets no reply.
    if (plain.size() < 6)
        return;
    std::uint16_t alg = loadLe16OrZero(plain, 0);
    std::uint16_t seq = loadLe16OrZero(plain, 2);
    dot11::Writer w;
    // Open system is refused only in AuthMode::sharedKey; shared key also needs WEP to be on or
    // mixed.
    bool openAllowed = setup_.auth != AuthMode::sharedKey;
    bool sharedAllowed = setup_.auth != AuthMode::open && setup_.wep != WepMode::off;

    if (alg == dot11::kAuthOpen && seq == 1) {
        // A new authentication drops any existing association. The auth_ entry is created even on
        // refusal, with authenticated false.
        stations_.erase(who);
        std::uint16_t status =
            openAllowed ? dot11::kStatusSuccess : dot11::kStatusUnsupportedAlgorithm;
        auth_[who].authenticated = openAllowed;
        w.u16(alg).u16(2).u16(status);
        sendManagement(dot11::kAuthentication, who, w.take());
        return;
    }
    if (alg == dot11::kAuthSharedKey && seq == 1) {
        stations_.erase(who);
        AuthState& st = auth_[who];
        st.authenticated = false;
        if (!sharedAllowed) {
            w.u16(alg).u16(2).u16(dot11::kStatusUnsupportedAlgorithm);
            sendManagement(dot11::kAuthentication, who, w.take());
            return;
        }
        // The challenge is kChallengeBytes random bytes, kept in auth_ until the station answers
        // with sequence 3.
        st.challenge.resize(dot11::kChallengeBytes);
        for (auto& b : st.challenge)
            b = static_cast<std::uint8_t>(world_.rng().below(256));
        w.u16(alg).u16(2).u16(dot11::kStatusSuccess).element(dot11::kIeChallenge, st.challenge);
        sendManagement(dot11::kAuthentication, who, w.take());
        return;
    }
    if (alg == dot11::kAuthSharedKey && seq == 3) {
        auto it = auth_.find(who);
        auto e = dot11::parseElements(plain, 6);
        // Success requires a protected frame (so it decrypted with our keys), a pending challenge
        // and an exact match. The challenge is cleared either way, allowing one attempt per
        // challenge.
        bool ok = (f.header.flags & dot11::kProtected) && it != auth_.end() &&
                  !it->second.challenge.empty() && e.challenge &&
                  *e.challenge == it->second.challenge;
        if (it != auth_.end()) {
            it->second.authenticated = ok;
            it->second.challenge.clear();
        }
        w.u16(alg).u16(4).u16(ok ? dot11::kStatusSuccess : dot11::kStatusChallengeFailure);
        sendManagement(dot11::kAuthentication, who, w.take());
    }
}

void AccessPoint::onAssociationRequest(const dot11::Frame& f, bool reassociation) {
    const MacAddress& who = f.header.addr2;
    // The fixed fields are 4 bytes (capability and listen interval); a reassociation also carries
    // the 6-byte current access point address.
    std::size_t fixed = reassociation ? 10 : 4;
    if (f.body.size() < fixed)
        return;
    std::uint16_t cap = loadLe16OrZero(f.body, 0);
    auto e = dot11::parseElements(f.body, fixed);
    // Only rates offered by both the station and this access point are kept; an empty result
    // refuses the station.
    std::vector<std::uint8_t> rates = dot11::commonRates(dot11::unflagRates(e.rates), setup_.rates);
    bool privacy = (cap & dot11::kCapPrivacy) != 0;

    std::uint16_t status = dot11::kStatusSuccess;
    auto a = auth_.find(who);
    // Checks run in order and the first failure sets the status: authentication, then an exact
    // SSID match, then privacy against the WEP mode (mixed accepts either), then shared rates.
    if (a == auth_.end() || !a->second.authenticated) {
        status = dot11::kStatusUnspecified;
    } else if (!e.ssid || *e.ssid != setup_.ssid) {
        status = dot11::kStatusUnspecified;
    } else if ((setup_.wep == WepMode::on && !privacy) || (setup_.wep == WepMode::off && privacy)) {
        status = dot11::kStatusUnsupportedCapability;
    } else if (rates.empty()) {
        status = dot11::kStatusBasicRates;
    }
    std::uint16_t aid = 0;
    if (status == dot11::kStatusSuccess) {
        auto it = stations_.find(who);
        // An existing association keeps its ID; otherwise a new one is taken. Every success gets a
        // fresh serial, so rate outcomes still pending for the old association are ignored in
        // deliver.
        aid = it != stations_.end() ? it->second.aid : nextAid_++;
        stations_[who] = Association{
            aid, rates, privacy, world_.clock().now(), RateControl(rates), nextSerial_++};
        world_.trace("ap " + setup_.name + " associated " + dot11::formatMac(who));
        world_.stationAssociated(*this, who);
    }
    dot11::Writer w;
    w.u16(capability()).u16(status).u16(static_cast<std::uint16_t>(aid | kAidFlags));
    w.rates(dot11::flagRates(setup_.rates, setup_.basicRates));
    dot11::MakerInfo info;
    info.flags = setup_.wep == WepMode::mixed ? dot11::kMakerMixedCell : 0;
    info.name = setup_.name.substr(0, 16);
    info.ip = setup_.ip;
    w.element(dot11::kIeVendor, dot11::makerElement(info));
    sendManagement(reassociation ? 3 : dot11::kAssocResponse, who, w.take());
}

void AccessPoint::onData(const dot11::Frame& f) {
    const MacAddress& who = f.header.addr2;
    auto it = stations_.find(who);
    // Without an association, the sender is told it is not associated and its frame is dropped.
    if (it == stations_.end()) {
        // A data frame from a station that is not associated: tell it so.
        dot11::Writer w;
        w.u16(dot11::kReasonNotAssociated);
        sendManagement(dot11::kDeauthentication, who, w.take());
        return;
    }
    // Refreshed before decryption, so even frames that fail to decrypt keep the station from
    // ageing out.
    it->second.lastHeard = world_.clock().now();
    // An open body is bridged as it stands; a protected one once decrypted.
    std::vector<std::uint8_t> frame;
    if (f.header.flags & dot11::kProtected) {
        auto opened = wep::decrypt(setup_.keys, f.body);
        if (!opened) {
            ++wepErrors_;
            return;
        }
        frame = dot11::toEthernet(f.header.addr3, f.header.addr2, *opened);
    } else {
        // With WepMode::on, unprotected data is dropped; mixed and off bridge it.
        if (setup_.wep == WepMode::on)
            return;
        frame = dot11::toEthernet(f.header.addr3, f.header.addr2, f.body);
    }
    std::uint64_t gen = generation_;
    world_.after(RadioWorld::kProcessingUs, [this, gen, frame = std::move(frame)] {
        if (gen == generation_ && up_)
            world_.distribute(frame);
    });
}

void AccessPoint::handleLocal(const std::vector<std::uint8_t>& ethernet) {
    if (!up_)
        return;
    std::uint64_t gen = generation_;
    // An echo reply uses the rate and retry choice the reflector gives, passed on to distribute.
    // Each reply from ip_ goes out separately after the same processing delay.
    if (auto reply = echo_.reflect(ethernet, setup_.bssid)) {
        DeliveryParams how{reply->rate, reply->retries ? kRetryLimit : 0};
        world_.after(RadioWorld::kProcessingUs, [this, gen, reply, how] {
            if (gen == generation_ && up_)
                world_.distribute(reply->frame, how);
        });
    }
    for (auto& r : ip_.handle(ethernet, world_.clock().now())) {
        world_.after(RadioWorld::kProcessingUs, [this, gen, r] {
            if (gen == generation_ && up_)
                world_.distribute(r);
        });
    }
}

void AccessPoint::forgetStation(const MacAddress& station) {
    // Traces only when an association existed, but always forgets the authentication too.
    if (stations_.erase(station) != 0) {
        world_.trace("ap " + setup_.name + " handed " + dot11::formatMac(station) +
                     " to another access point");
    }
    auth_.erase(station);
}

void AccessPoint::ageStations() {
    const Micros now = world_.clock().now();
    for (auto it = stations_.begin(); it != stations_.end();) {
        // A station silent for kInactivityUs or longer loses both its association and its
        // authentication; erase returns the next iterator so the loop can continue.
        if (now - it->second.lastHeard >= kInactivityUs) {
            world_.trace("ap " + setup_.name + " aged out " + dot11::formatMac(it->first));
            auth_.erase(it->first);
            it = stations_.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint8_t AccessPoint::rateFor(const MacAddress& station) const {
    auto it = stations_.find(station);
    // Uses the station's rate control when it has one; otherwise the lowest of this access point's
    // rates, not of its basic rates.
    if (it != stations_.end() && !it->second.rate.empty())
        return it->second.rate.rate();
    return lowestRate(setup_.rates);
}

void AccessPoint::deliver(const std::vector<std::uint8_t>& ethernet,
                          std::optional<DeliveryParams> how) {
    if (!up_)
        return;
    auto eth = dot11::fromEthernet(ethernet);
    if (!eth)
        return;
    bool group = dot11::isGroup(eth->destination);
    // Group frames go out only when some station is associated; unicast frames only to an
    // associated destination.
    if (group && stations_.empty())
        return;
    auto it = stations_.find(eth->destination);
    if (!group && it == stations_.end())
        return;

    // Group frames are encrypted only with WepMode::on, so a mixed cell sends them in the clear;
    // unicast frames follow the privacy the station asked for at association. The low two bits of
    // txKey pick one of four keys, and a frame is dropped when that key is unusable.
    bool protect = group ? setup_.wep == WepMode::on : it->second.privacy;
    const WepKey* key = protect ? &setup_.keys[setup_.txKey & 3] : nullptr;
    if (protect && !wep::keyUsable(*key))
        return;
    auto body = data::seal(eth->body, key, setup_.txKey, ivCounter_);
    TxRequest req;
    req.mpdu =
        data::frame(dot11::kFromDs, eth->destination, setup_.bssid, eth->source, body, protect);
    req.rate = group ? lowestRate(setup_.basicRates) : rateFor(eth->destination);
    // A caller's rate replaces the chosen one only when it is a valid rate; the caller's retries
    // apply to unicast whenever `how` is given.
    if (how && phy::isValidRate(how->rate))
        req.rate = how->rate;
    req.channel = setup_.channel;
    req.basicRates = setup_.basicRates;
    req.maxRetries = group ? 0 : (how ? how->retries : kRetryLimit);
    // Rate adaptation runs only for unicast without a valid override rate. The outcome is reported
    // only if the same association, identified by its serial, still exists and the frame was not
    // dropped.
    if (!group && !(how && phy::isValidRate(how->rate))) {
        // The rate adaptation picks the series and learns from its outcome.
        req.series = it->second.rate.series(req.maxRetries);
        req.done = [this, who = eth->destination, serial = it->second.serial](const TxOutcome& o) {
            auto s = stations_.find(who);
            if (s != stations_.end() && s->second.serial == serial && !o.dropped)
                s->second.rate.report(o);
        };
    }
    world_.air().send(*this, std::move(req));
}

}  // namespace corvex::sim
