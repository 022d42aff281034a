/*
 * Owns the access points, peers, stations and ad hoc cells, and routes wired-side frames and cell
 * beacons over the shared Air. Nodes are created by the add methods and kept in owning vectors,
 * which findNode and findAccessPoint search in insertion order. Every delayed action goes through
 * after(), which ties its callback to a weak reference on alive_, so no callback runs once the
 * world is destroyed. Each cell beacons on a self-rescheduling chain tagged with a serial, and the
 * chain ends when the cell is erased.
 */
#include "sim/world/radio_world.h"

#include <algorithm>

#include "contract/byte_order.h"
#include "sim/world/access_point.h"
#include "sim/world/peer.h"
#include "sim/world/phy.h"
#include "sim/world/station.h"
#include "sim/world/wep.h"

namespace corvex::sim {

namespace {
// Beacon periods are kept in kus of 1024 µs each; e.g. a period of 100 kus spans 102400 µs.
constexpr Micros kMicrosPerKus = 1024;
constexpr unsigned kCellProbeRetries = 4;
}  // namespace

RadioWorld::RadioWorld(Clock& clock, std::uint64_t seed, AirConfig config)
    : clock_(clock),
      seed_(seed),
      rng_(seed),
      air_(clock, rng_, config),
      alive_(std::make_shared<bool>(true)) {}

RadioWorld::~RadioWorld() {
    // Stations and peers leave their cells; nothing more may be scheduled.
    alive_.reset();
    // With alive_ already reset, callbacks queued through after() find their weak pointer expired
    // and do nothing, so none can reach the nodes and cells cleared here.
    stations_.clear();
    peers_.clear();
    aps_.clear();
    cells_.clear();
}

AccessPoint& RadioWorld::addAccessPoint(const AccessPointSetup& setup) {
    aps_.push_back(std::make_unique<AccessPoint>(*this, setup));
    return *aps_.back();
}

Peer& RadioWorld::addPeer(const PeerSetup& setup) {
    peers_.push_back(std::make_unique<Peer>(*this, setup));
    return *peers_.back();
}

Station& RadioWorld::addStation(const StationSetup& setup) {
    stations_.push_back(std::make_unique<Station>(*this, setup));
    Station& s = *stations_.back();
    // Scripts can match only nodes added before this station; names not found yet are skipped
    // without error.
    for (const auto& [name, script] : setup.signals) {
        if (AirNode* other = findNode(name))
            air_.setSignalScript(s, *other, script);
    }
    return s;
}

AccessPoint* RadioWorld::findAccessPoint(const std::string& nameOrBssid) const {
    // When the text parses as a MAC, it also matches by BSSID; the first access point matching
    // either way wins.
    auto mac = dot11::parseMac(nameOrBssid);
    for (const auto& ap : aps_) {
        if (ap->setup().name == nameOrBssid || (mac && ap->setup().bssid == *mac))
            return ap.get();
    }
    return nullptr;
}

// Searches access points, then peers, then stations, so a name shared across kinds resolves to the
// first kind in that order.
AirNode* RadioWorld::findNode(const std::string& name) const {
    for (const auto& ap : aps_) {
        if (ap->nodeName() == name)
            return ap.get();
    }
    for (const auto& p : peers_) {
        if (p->nodeName() == name)
            return p.get();
    }
    for (const auto& s : stations_) {
        if (s->nodeName() == name)
            return s.get();
    }
    return nullptr;
}

bool RadioWorld::setAccessPointUp(const std::string& nameOrBssid, bool up) {
    AccessPoint* ap = findAccessPoint(nameOrBssid);
    if (!ap)
        return false;
    ap->setUp(up);
    return true;
}

bool RadioWorld::setInterference(const std::string& name, bool on) {
    bool found = air_.setInterferer(name, on);
    if (found)
        trace("interference " + (name.empty() ? std::string("(all)") : name) +
              (on ? " on" : " off"));
    return found;
}

void RadioWorld::moveStation(std::size_t n, Position to) {
    // station() uses at(), so an index at or past stationCount() throws std::out_of_range before
    // anything moves.
    Station& s = station(n);
    s.moveTo(to);
    trace(s.nodeName() + " moved to (" + std::to_string(to.x) + ", " + std::to_string(to.y) + ")");
}

bool RadioWorld::setSignalScript(const std::string& a, const std::string& b, SignalScript script) {
    AirNode* na = findNode(a);
    AirNode* nb = findNode(b);
    // A script needs two distinct existing nodes; naming the same node twice is refused.
    if (!na || !nb || na == nb)
        return false;
    air_.setSignalScript(*na, *nb, std::move(script));
    return true;
}

void RadioWorld::trace(const std::string& line) {
    if (trace_)
        trace_(air_.elapsed(), line);
}

void RadioWorld::after(Micros delay, std::function<void()> fn) {
    // From the world's own time: what a late callback sets off keeps to the
    // schedule it was meant to have.
    air_.at(air_.now() + delay, [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
        // The weak pointer is checked when the callback fires, not when it is scheduled, so the
        // destructor cancels every pending callback at once.
        if (!alive.expired()) {
            fn();
        }
    });
}

// ---------------------------------------------------------------------------
// Distribution system

AccessPoint* RadioWorld::servingAccessPoint(const MacAddress& station) const {
    // An access point that is down is skipped even if it still lists the station, so unless
    // another up one lists it, distribute drops unicast frames for that station.
    for (const auto& ap : aps_) {
        if (ap->up() && ap->hasStation(station))
            return ap.get();
    }
    return nullptr;
}

void RadioWorld::stationAssociated(const AccessPoint& ap, const MacAddress& station) {
    // Every access point but the new one forgets the station, whether it is up or not.
    for (const auto& other : aps_) {
        if (other.get() != &ap) {
            other->forgetStation(station);
        }
    }
}

void RadioWorld::distribute(const std::vector<std::uint8_t>& frame,
                            std::optional<DeliveryParams> how) {
    // Fewer than 14 bytes cannot hold an Ethernet destination, source and type, so such frames are
    // dropped silently.
    if (frame.size() < 14)
        return;
    MacAddress destination;
    std::copy_n(frame.begin(), 6, destination.begin());
    // A group frame goes to every up access point, each handling it locally and also sending it
    // into its own cell.
    if (dot11::isGroup(destination)) {
        for (const auto& ap : aps_) {
            if (!ap->up())
                continue;
            ap->handleLocal(frame);
            ap->deliver(frame, how);
        }
        return;
    }
    // A unicast to an access point's own BSSID stops there and is not sent on the air.
    for (const auto& ap : aps_) {
        if (ap->up() && ap->setup().bssid == destination) {
            ap->handleLocal(frame);
            return;
        }
    }
    if (AccessPoint* ap = servingAccessPoint(destination))
        ap->deliver(frame, how);
}

// ---------------------------------------------------------------------------
// Ad hoc cells

IbssCell* RadioWorld::findCell(const MacAddress& bssid) {
    for (auto& c : cells_) {
        if (c->bssid == bssid)
            return c.get();
    }
    return nullptr;
}

// The founder is the first member and counts as last beaconer, so it answers probes from the
// start; the cell's TSF counts from the clock's time now.
IbssCell& RadioWorld::createCell(AirNode& founder, const IbssCell& params) {
    auto cell = std::make_unique<IbssCell>(params);
    cell->members = {&founder};
    cell->lastBeaconer = &founder;
    cell->tsfStart = clock_.now();
    cells_.push_back(std::move(cell));
    IbssCell& c = *cells_.back();
    // Each cell gets its own beacon chain; a chain stops when its cell is gone.
    c.timer = ++cellSerial_;
    MacAddress bssid = c.bssid;
    std::uint64_t serial = c.timer;
    Micros interval = c.beaconPeriodKus * kMicrosPerKus;
    // The first beacon falls a random offset into the first period, and the +1 keeps it after
    // tsfStart.
    const Micros first = c.tsfStart + rng_.below(static_cast<std::uint32_t>(interval)) + 1;
    // The chain is keyed by bssid and serial rather than by pointer, so once the cell is erased or
    // replaced, a pending callback finds no match and stops.
    after(first - c.tsfStart, [this, bssid, serial, first] { cellBeacon(bssid, serial, first); });
    return c;
}

void RadioWorld::joinCell(IbssCell& cell, AirNode& member) {
    // Joining twice is harmless: a member already listed is not added again.
    if (std::find(cell.members.begin(), cell.members.end(), &member) == cell.members.end())
        cell.members.push_back(&member);
}

// Removes the member from every cell. A departing last beaconer is replaced by the first remaining
// member, so probes still get answers. A cell left empty is erased, which ends its beacon chain at
// its next firing.
void RadioWorld::leaveCell(AirNode& member) {
    for (auto it = cells_.begin(); it != cells_.end();) {
        IbssCell& c = **it;
        c.members.erase(std::remove(c.members.begin(), c.members.end(), &member), c.members.end());
        if (c.lastBeaconer == &member)
            c.lastBeaconer = c.members.empty() ? nullptr : c.members.front();
        it = c.members.empty() ? cells_.erase(it) : std::next(it);
    }
}

void RadioWorld::cellBeacon(const MacAddress& bssid, std::uint64_t serial, Micros due) {
    IbssCell* cell = findCell(bssid);
    // A missing cell or a different serial means this chain's cell is gone; returning without
    // rescheduling ends the chain.
    if (!cell || cell->timer != serial)
        return;
    // Only members whose radio is on contend. If none is awake, this beacon is skipped, but the
    // chain keeps its schedule.
    std::vector<AirNode*> awake;
    for (AirNode* m : cell->members) {
        if (m->radioOn())
            awake.push_back(m);
    }
    if (!awake.empty()) {
        // Every member contends at the target beacon time; one wins.
        AirNode* sender = awake[rng_.below(static_cast<std::uint32_t>(awake.size()))];
        TxRequest req;
        req.mpdu = cellBeaconOrResponse(*cell, *sender, dot11::kBroadcast, true);
        req.rate = phy::kRate1;
        req.channel = cell->channel;
        Micros tsfStart = cell->tsfStart;
        // The timestamp right after the header is written at send time; e.g. a cell started at
        // 5000 µs sending at 107400 µs stamps 102400.
        req.stamp = [tsfStart](std::vector<std::uint8_t>& mpdu, Micros at) {
            std::uint64_t tsf = at - tsfStart;
            storeLe64(mpdu, dot11::kHeaderBytes, tsf);
        };
        air_.send(*sender, std::move(req), true);
        cell->lastBeaconer = sender;
        sender->onBeaconSent();
    }
    // The next target beacon time follows from this one's, not from when
    // this callback ran.
    const Micros next = due + cell->beaconPeriodKus * kMicrosPerKus;
    const Micros now = air_.now();
    // A callback running later than the next target fires at once with delay 0, so later beacons
    // do not drift.
    after(next > now ? next - now : 0,
          [this, bssid, serial, next] { cellBeacon(bssid, serial, next); });
}

// Beacons and probe responses share one body: the timestamp stamped at send, the beacon interval,
// IBSS capability plus privacy if set, the SSID, rates, the DS channel and an IBSS parameter set
// with an ATIM window of 0.
std::vector<std::uint8_t> RadioWorld::cellBeaconOrResponse(const IbssCell& cell,
                                                           const AirNode& from,
                                                           const MacAddress& to,
                                                           bool beacon) const {
    dot11::Header h;
    h.subtype = beacon ? dot11::kBeacon : dot11::kProbeResponse;
    h.addr1 = to;
    h.addr2 = from.nodeAddress();
    h.addr3 = cell.bssid;
    dot11::Writer w;
    w.header(h);
    w.u64(0).u16(cell.beaconPeriodKus);
    w.u16(static_cast<std::uint16_t>(dot11::kCapIbss | (cell.privacy ? dot11::kCapPrivacy : 0)));
    w.ssid(cell.ssid);
    std::vector<std::uint8_t> basic;
    // Rates of 2 Mbit/s and below (4 or less in 500 kbit/s units) are flagged as basic.
    for (std::uint8_t r : cell.rates) {
        if (r <= phy::kRate2)
            basic.push_back(r);
    }
    w.rates(dot11::flagRates(cell.rates, basic));
    std::uint8_t ds = static_cast<std::uint8_t>(cell.channel);
    w.element(dot11::kIeDsParameter, std::span(&ds, 1));
    std::uint8_t atim[2] = {0, 0};
    w.element(dot11::kIeIbssParameter, atim);
    return w.take();
}

void RadioWorld::answerCellProbe(AirNode& member, IbssCell& cell, const dot11::Frame& request) {
    // Only the cell's last beaconer answers, so the cell sends one response per probe.
    if (cell.lastBeaconer != &member)
        return;
    auto e = dot11::parseElements(request.body, 0);
    // A probe with no SSID, an empty SSID or the cell's own SSID is answered; any other SSID is
    // ignored.
    if (e.ssid && !e.ssid->empty() && *e.ssid != cell.ssid)
        return;
    MacAddress to = request.header.addr2;
    TxRequest req;
    req.mpdu = cellBeaconOrResponse(cell, member, to, false);
    req.rate = phy::kRate1;
    req.channel = cell.channel;
    req.maxRetries = kCellProbeRetries;
    Micros tsfStart = cell.tsfStart;
    req.stamp = [tsfStart](std::vector<std::uint8_t>& mpdu, Micros at) {
        std::uint64_t tsf = at - tsfStart;
        storeLe64(mpdu, dot11::kHeaderBytes, tsf);
    };
    auto shared = std::make_shared<TxRequest>(std::move(req));
    AirNode* sender = &member;
    MacAddress bssid = cell.bssid;
    // After the processing delay, the member must still belong to a cell with this BSSID; if it
    // has left or the cell is gone, no response is sent.
    after(kProcessingUs, [this, sender, bssid, shared] {
        IbssCell* c = findCell(bssid);
        if (c && std::find(c->members.begin(), c->members.end(), sender) != c->members.end())
            air_.send(*sender, std::move(*shared));
    });
}

// ---------------------------------------------------------------------------
// Data frames

namespace data {

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain, const WepKey* key,
                               std::uint8_t keyIndex, std::uint32_t& ivCounter) {
    // With no key, the plain body is returned unchanged and the IV counter does not advance.
    if (!key)
        return {plain.begin(), plain.end()};
    // Only the low 24 bits of the counter form the IV, so the IV wraps to 0 after 0xFFFFFF. It
    // goes to encrypt most significant byte first; e.g. 0x012345 gives 01 23 45.
    std::uint32_t iv = ivCounter++ & 0xFFFFFF;
    return wep::encrypt(*key, keyIndex,
                        {static_cast<std::uint8_t>(iv >> 16), static_cast<std::uint8_t>(iv >> 8),
                         static_cast<std::uint8_t>(iv)},
                        plain);
}

std::vector<std::uint8_t> frame(std::uint8_t dsFlags, const MacAddress& a1, const MacAddress& a2,
                                const MacAddress& a3, std::span<const std::uint8_t> body,
                                bool isProtected) {
    dot11::Header h;
    h.type = dot11::kTypeData;
    h.subtype = dot11::kData;
    // dsFlags sets the to/from-DS direction; the protected bit is added only for a sealed body.
    h.flags = static_cast<std::uint8_t>(dsFlags | (isProtected ? dot11::kProtected : 0));
    h.addr1 = a1;
    h.addr2 = a2;
    h.addr3 = a3;
    dot11::Writer w;
    w.reserve(dot11::kHeaderBytes + body.size()).header(h).bytes(body);
    return w.take();
}

}  // namespace data

}  // namespace corvex::sim
