/*
 * Runs an ad hoc peer on the shared air. The constructor attaches it and joins or creates an IBSS
 * cell. onFrame filters that cell's data frames, removes WEP and hands the Ethernet frame to the
 * echo reflector and the IP responder. send turns their replies back into data frames after
 * RadioWorld::kProcessingUs.
 */
#include "sim/world/peer.h"

#include <algorithm>

#include "sim/world/frames.h"
#include "sim/world/phy.h"
#include "sim/world/radio_world.h"
#include "sim/world/wep.h"

namespace corvex::sim {

Peer::Peer(RadioWorld& world, PeerSetup setup)
    : world_(world), setup_(std::move(setup)), ip_(setup_.address, setup_.ip) {
    world_.air().attach(*this);
    // Join a cell of the same name on our channel, or start one.
    IbssCell* cell = nullptr;
    // If several peers' cells match, the last one found is joined.
    for (const auto& p : world_.peers()) {
        if (p.get() == this)
            continue;
        IbssCell* c = world_.findCell(p->cellBssid());
        if (c && c->ssid == setup_.ssid && c->channel == setup_.channel)
            cell = c;
    }
    if (cell) {
        world_.joinCell(*cell, *this);
    } else {
        IbssCell params;
        params.bssid = setup_.bssid.value_or(setup_.address);
        if (!setup_.bssid)
            params.bssid[0] = static_cast<std::uint8_t>((params.bssid[0] & 0xFC) | 0x02);
        params.ssid = setup_.ssid;
        params.channel = setup_.channel;
        params.beaconPeriodKus = setup_.beaconPeriodKus;
        params.privacy = setup_.wep;
        params.rates = setup_.rates;
        cell = &world_.createCell(*this, params);
    }
    bssid_ = cell->bssid;
}

Peer::~Peer() {
    // Leaves the cell before detaching from the air.
    world_.leaveCell(*this);
    world_.air().detach(*this);
}

void Peer::onFrame(const dot11::Frame& f, const RxInfo&) {
    const auto& h = f.header;
    IbssCell* cell = world_.findCell(bssid_);
    if (!cell)
        return;
    if (h.type == dot11::kTypeManagement && h.subtype == dot11::kProbeRequest) {
        world_.answerCellProbe(*this, *cell, f);
        return;
    }
    // Only ad hoc data frames of this cell, with neither ToDS nor FromDS set and addressed to us
    // or to a group, are taken.
    if (h.type != dot11::kTypeData || (h.flags & (dot11::kToDs | dot11::kFromDs)) ||
        h.addr3 != bssid_)
        return;
    if (h.addr1 != setup_.address && !dot11::isGroup(h.addr1))
        return;
    std::vector<std::uint8_t> plain;
    // Protection must match the peer's WEP setting; mismatches and failed decryption are dropped.
    if (h.flags & dot11::kProtected) {
        if (!setup_.wep)
            return;
        auto opened = wep::decrypt(setup_.keys, f.body);
        if (!opened)
            return;
        plain = std::move(*opened);
    } else {
        if (setup_.wep)
            return;
        plain.assign(f.body.begin(), f.body.end());
    }
    ++received_;
    auto frame = dot11::toEthernet(h.addr1, h.addr2, plain);
    if (auto r = echo_.reflect(frame, setup_.address)) {
        world_.after(RadioWorld::kProcessingUs,
                     [this, r] { send(r->frame, r->rate, r->retries ? kRetryLimit : 0); });
    }
    for (auto& r : ip_.handle(frame, world_.clock().now())) {
        world_.after(RadioWorld::kProcessingUs, [this, r] { send(r); });
    }
}

void Peer::send(const std::vector<std::uint8_t>& ethernet, std::uint8_t rate, unsigned retries) {
    auto eth = dot11::fromEthernet(ethernet);
    if (!eth)
        return;
    IbssCell* cell = world_.findCell(bssid_);
    if (!cell)
        return;
    // The transmit key index is taken modulo 4 into the four key slots.
    const WepKey* key = setup_.wep ? &setup_.keys[setup_.txKey & 3] : nullptr;
    if (key && !wep::keyUsable(*key))
        return;
    auto body = data::seal(eth->body, key, setup_.txKey, ivCounter_);
    bool group = dot11::isGroup(eth->destination);
    TxRequest req;
    req.mpdu = data::frame(0, eth->destination, setup_.address, bssid_, body, key != nullptr);
    std::vector<std::uint8_t> allowed = setup_.rates;
    req.rate = phy::kRate1;
    // A unicast frame gets a rate chosen from the SNR to its destination node if that node is
    // present with its radio on; otherwise it is sent at 1 Mbit/s.
    for (AirNode* n : world_.air().nodes()) {
        if (!group && n->nodeAddress() == eth->destination && n->radioOn())
            req.rate = phy::selectRate(world_.air().snrDb(*this, *n, setup_.channel), allowed);
    }
    // An explicit rate that the phy accepts overrides the chosen one.
    if (phy::isValidRate(rate))
        req.rate = rate;
    req.channel = setup_.channel;
    // Group frames are never retried.
    req.maxRetries = group ? 0 : retries;
    world_.air().send(*this, std::move(req));
}

}  // namespace corvex::sim
