// Frames: management frames out, frames in, and data sent and received with
// WEP, rate selection and retries.
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/station.h"
#include "sim/world/wep.h"

namespace corvex::sim {

// Builds the header with the receiver in addr1, this station in addr2 and the BSSID in addr3, and
// always sends at the 1 Mbit rate; group frames get no retries because nothing acknowledges them.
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

// A disabled radio ignores everything; management frames are dispatched by subtype, and data
// frames go to onData.
void Station::onFrame(const dot11::Frame& f, const RxInfo& rx) {
    if (!enabled_)
        return;
    const auto& h = f.header;
    if (h.type == dot11::kTypeManagement) {
        switch (h.subtype) {
            case dot11::kBeacon: {
                // The elements begin after the beacon's 12 bytes of fixed fields; the channel
                // element wins over the channel the frame arrived on.
                auto e = dot11::parseElements(f.body, 12);
                if (events_)
                    events_->beaconHeard(e.channel.value_or(rx.channel));
                if (state_ == State::scanning)
                    noteCandidate(f, rx);
                // Only beacons of the current cell set beaconSeen_, which keeps monitorTick's
                // missed-beacon count at zero.
                if (linked() && h.addr3 == cell_.bssid) {
                    beaconSeen_ = true;
                    // A DTIM period of zero is ignored, keeping the last known one.
                    if (e.dtimPeriod && *e.dtimPeriod != 0)
                        cell_.dtimPeriod = *e.dtimPeriod;
                    // In power save mode the station sleeps through the
                    // beacons between DTIMs: it expects them, but hears
                    // and counts only the DTIM beacons.
                    bool asleep = state_ == State::associated && config_.powerSaveMode != 0 &&
                                  e.dtimCount.value_or(0) != 0;
                    if (!asleep)
                        count(Statistics32::kRxBeacons);
                }
                break;
            }
            case dot11::kProbeResponse:
                if (state_ == State::scanning && h.addr1 == config_.address)
                    noteCandidate(f, rx);
                break;
            case dot11::kProbeRequest:
                // An ad hoc member answers probe requests on behalf of its cell, if the world
                // still knows the cell.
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
                // Only the current access point can end the association, and only a frame
                // addressed to this station does.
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

// Infrastructure data must come from the access point with only FromDS set, the source being
// addr3; ad hoc data must have neither DS bit and this cell's BSSID in addr3, the source being
// addr2; in any other state data is dropped.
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
    // Unicast frames for other stations are dropped; group frames are kept.
    if (destination != config_.address && !dot11::isGroup(destination))
        return;
    // A group frame we sent ourselves, relayed back by the access point.
    if (source == config_.address)
        return;

    std::vector<std::uint8_t> plain;
    // A protected frame needs WEP enabled and a key that decrypts it, otherwise it counts as a WEP
    // error; an unprotected frame with WEP on is discarded unless mixed cells are allowed.
    if (h.flags & dot11::kProtected) {
        auto opened = config_.wepEnabled ? wep::decrypt(config_.keys, f.body) : std::nullopt;
        if (!opened) {
            count(Statistics32::kRxWepErrors);
            return;
        }
        count(Statistics32::kRxWepOk);
        plain = std::move(*opened);
    } else {
        if (config_.wepEnabled && !config_.allowMixedCells) {
            count(Statistics32::kRxDiscards);
            return;
        }
        plain.assign(f.body.begin(), f.body.end());
    }
    auto frame = dot11::toEthernet(destination, source, plain);

    // Echo test frames belong to the firmware, not to the host.
    if (auto m = echo::parse(frame)) {
        // Only a reply addressed to this station reaches the echo test; every other echo frame
        // goes to the reflector, which may produce a reply.
        if (m->op == echo::kOpReply && destination == config_.address) {
            echo_.replyReceived(*m);
        } else if (auto reply = reflector_.reflect(frame, config_.address)) {
            auto r = *reply;
            // The reply is sent after the processing delay, and dropped if the state changed or
            // the link is gone by then; a reply without retries is sent with a limit of zero,
            // otherwise with the normal limit.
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

// Failure is always reported asynchronously after kNoLinkTxUs, never from inside transmit itself.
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
    // sendData refuses, for example, a frame fromEthernet cannot parse or a WEP key wep::keyUsable
    // rejects.
    if (!sendData(frame, tag, 0, std::nullopt, {}))
        fail();
}

// Returns false having sent nothing; host frames carry a tag, echo frames instead a done callback.
bool Station::sendData(const std::vector<std::uint8_t>& ethernet, std::optional<std::uint32_t> tag,
                       std::uint8_t rateOverride, std::optional<unsigned> retries,
                       std::function<void(const TxOutcome&)> done) {
    auto eth = dot11::fromEthernet(ethernet);
    if (!eth || !linked())
        return false;
    const WepKey* key = nullptr;
    // The key index is masked to 0..3, so any configured index selects one of the four keys.
    std::uint8_t index = config_.txKeyIndex & 3;
    if (config_.wepEnabled) {
        key = &config_.keys[index];
        if (!wep::keyUsable(*key))
            return false;
    }
    // Without a key the body goes out as it is.
    std::vector<std::uint8_t> body =
        key ? data::seal(eth->body, key, index, ivCounter_) : std::move(eth->body);
    // In a cell with an access point the frame goes ToDS with addr1 the BSSID, addr2 this station,
    // addr3 the destination; ad hoc it goes straight to the destination with the BSSID in addr3.
    // Only ad hoc group frames are unacknowledged and therefore sent without retries.
    bool infrastructure = state_ == State::associated;
    bool groupOnAir = !infrastructure && dot11::isGroup(eth->destination);
    TxRequest req;
    req.mpdu = infrastructure ? data::frame(dot11::kToDs, cell_.bssid, config_.address,
                                            eth->destination, body, key != nullptr)
                              : data::frame(0, eth->destination, config_.address, cell_.bssid, body,
                                            key != nullptr);
    req.channel = cell_.channel;
    req.shortPreamble = config_.shortHeaders;
    req.maxRetries = groupOnAir ? 0 : retries.value_or(retryLimit());
    // A fixed rate (the echo test's, or the only usable one) holds through
    // the retries; otherwise the rate adaptation picks the series.
    std::optional<MacAddress> adapting;
    // Any rateOverride that phy::isValidRate rejects selects the adaptive path.
    if (phy::isValidRate(rateOverride)) {
        req.rate = rateOverride;
    } else {
        req.rate = rateTowards(eth->destination);
        // A rate series is used only when there is a unicast receiver and more than one usable
        // rate to choose between.
        if (auto receiver = airReceiver(eth->destination); receiver && usableRates().size() > 1) {
            adapting = receiver;
            req.series = rateControl(*receiver).series(req.maxRetries);
        }
    }
    std::uint64_t id = nextSendId_++;
    if (tag)
        pendingTags_[id] = *tag;
    // Outcomes of frames sent before forgetRates() carry an old epoch and are not reported to the
    // new controllers. For unacknowledged unicast every attempt counts as a missed ack: 7 retries
    // give 8, while an acknowledged frame after 2 retries gives 2.
    req.done = [this, id, groupOnAir, adapting, epoch = rateEpoch_,
                done = std::move(done)](const TxOutcome& o) {
        if (adapting && epoch == rateEpoch_ && !o.dropped)
            rateControl(*adapting).report(o);
        count(o.deferred ? Statistics32::kTxDeferredProtocol : Statistics32::kTxNoDeferral);
        count(Statistics32::kTxRetriesLong, o.retries);
        if (!groupOnAir) {
            if (o.acknowledged) {
                count(Statistics32::kRxAck);
                count(Statistics32::kTxNoAck, o.retries);
            } else {
                count(Statistics32::kTxNoAck, o.retries + 1);
                count(Statistics32::kTxMaxRetries);
            }
        }
        if (done)
            done(o);
        // The tag is erased before reporting, so each host frame is reported once; if
        // failPendingTransmits already reported it, nothing happens here.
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

}  // namespace corvex::sim
