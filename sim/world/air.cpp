/*
 * Runs the shared medium as a chain of clock callbacks per node. send queues a TxRequest and
 * schedules startNext, which takes the queue head and numbers it; scheduleAttempt places it after
 * the channel's busy time plus DIFS and backoff, and schedules attemptEnded for the end of the
 * exchange. attemptEnded draws reception for each listener or for the addressee and its ACK, then
 * retries or calls finish, which reports the outcome and starts the next frame. Shared state links
 * nodes: busyUntil_ per channel, bursts_ for interference, and lastSequence_ for duplicates. Each
 * node's epoch makes callbacks from before a resetNode do nothing.
 */
#include "sim/world/air.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "contract/byte_order.h"
#include "sim/world/phy.h"

namespace corvex::sim {

namespace {

// Slow fading changes direction this often.
constexpr Micros kFadingStepUs = 500'000;
// Returned for an empty script and for channels too far apart; burstInterferenceMw skips bursts at
// or below it.
constexpr double kNoSignalDbm = -200.0;

double distance(Position a, Position b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Orders the two ids so a link has one script and one fading value, whichever end sends.
std::pair<std::uint64_t, std::uint64_t> pairKey(std::uint64_t a, std::uint64_t b) {
    return {std::min(a, b), std::max(a, b)};
}

}  // namespace

// Holds the first and last levels outside the script and interpolates between neighbours; with
// points (0, -50) and (100, -70), at = 25 gives f = 0.25 and -55 dBm. Scanning in order relies on
// the sort in setSignalScript.
double signalAt(const SignalScript& script, Micros at) {
    if (script.empty())
        return kNoSignalDbm;
    if (at <= script.front().at)
        return script.front().dbm;
    for (std::size_t i = 1; i < script.size(); ++i) {
        const auto& a = script[i - 1];
        const auto& b = script[i];
        if (at <= b.at) {
            // Two points at the same time make a step; the later level holds from that instant.
            if (b.at == a.at)
                return b.dbm;
            double f = static_cast<double>(at - a.at) / static_cast<double>(b.at - a.at);
            return a.dbm + (b.dbm - a.dbm) * f;
        }
    }
    return script.back().dbm;
}

Air::Air(Clock& clock, Rng& rng, AirConfig config)
    : clock_(clock),
      rng_(rng),
      config_(config),
      start_(clock.now()),
      alive_(std::make_shared<bool>(true)) {}

Air::~Air() = default;

Micros Air::elapsed() const {
    return clock_.now() - start_;
}

// A due time already passed runs after a zero delay. While fn runs, now() answers `due`, and the
// previous values are restored afterwards. The weak_ptr stops callbacks from touching members
// after the Air is destroyed.
void Air::at(Micros due, std::function<void()> fn) {
    const Micros clockNow = clock_.now();
    clock_.schedule(due > clockNow ? due - clockNow : 0,
                    [this, due, fn = std::move(fn), alive = std::weak_ptr<bool>(alive_)] {
                        if (alive.expired()) {
                            return;
                        }
                        const bool wasRunning = std::exchange(running_, true);
                        const Micros wasDue = std::exchange(runningDue_, due);
                        fn();
                        // The air may be gone when a callback tore the world down.
                        if (!alive.expired()) {
                            running_ = wasRunning;
                            runningDue_ = wasDue;
                        }
                    });
}

// Ids start at 1 and only grow, so nodes_ iterates in attach order and an id is never reused.
void Air::attach(AirNode& node) {
    node.airId_ = nextId_++;
    nodes_[node.airId_].node = &node;
}

// Later callbacks for this id find no entry and return. Queued requests are dropped without their
// done callbacks.
void Air::detach(AirNode& node) {
    nodes_.erase(node.airId_);
}

Air::NodeEntry* Air::entry(std::uint64_t id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

const Air::NodeEntry* Air::entry(std::uint64_t id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

// A node that is not attached loses the request silently. `urgent` goes ahead of queued frames,
// but not ahead of the exchange already under way.
void Air::send(AirNode& from, TxRequest request, bool urgent) {
    NodeEntry* e = entry(from.airId_);
    if (!e)
        return;
    if (urgent) {
        e->queue.push_front(std::move(request));
    } else {
        e->queue.push_back(std::move(request));
    }
    // Start on the clock, never inside the caller's call, from the time of
    // the call however late the callback runs.
    std::uint64_t id = from.airId_;
    const Micros when = now();
    // startNext returns while an exchange is in progress, so the extra callbacks from several
    // sends do nothing; finish starts those frames later.
    at(when, [this, id, when] { startNext(id, when); });
}

void Air::resetNode(AirNode& from) {
    NodeEntry* e = entry(from.airId_);
    if (!e)
        return;
    e->queue.clear();
    e->current.reset();
    // A raised epoch makes the pending attemptEnded return early, so the abandoned request's done
    // is never called.
    ++e->epoch;
}

bool Air::idle(const AirNode& node) const {
    const NodeEntry* e = entry(node.airId_);
    return !e || (!e->current && e->queue.empty());
}

std::vector<AirNode*> Air::nodes() const {
    std::vector<AirNode*> out;
    for (const auto& [id, e] : nodes_)
        out.push_back(e.node);
    return out;
}

void Air::startNext(std::uint64_t id, Micros from) {
    NodeEntry* e = entry(id);
    if (!e || e->current || e->queue.empty()) {
        return;
    }
    e->current = std::move(e->queue.front());
    e->queue.pop_front();
    e->attempt = 0;
    e->from = from;
    TxRequest& req = *e->current;
    // The exchange counts as deferred only with airtime on and the channel busy beyond the time it
    // was meant to begin.
    e->deferred = config_.airtime && mediumFreeAt(req.channel) > from;
    auto frame = dot11::parse(req.mpdu);
    // Control frames get no sequence number. Others get a 12-bit one, stored at offset 22 shifted
    // past the fragment bits, and wrapping from 4095 to 0. It is set once per request, so retries
    // repeat it and the receiver can spot duplicates.
    if (frame && frame->header.type != dot11::kTypeControl &&
        req.mpdu.size() >= dot11::kHeaderBytes) {
        storeLe16(req.mpdu, 22, static_cast<std::uint16_t>((e->nextSequence & 0x0FFF) << 4));
        e->nextSequence = static_cast<std::uint16_t>((e->nextSequence + 1) & 0x0FFF);
    }
    scheduleAttempt(id);
}

void Air::scheduleAttempt(std::uint64_t id) {
    NodeEntry* e = entry(id);
    if (!e || !e->current)
        return;
    TxRequest& req = *e->current;
    AirNode& tx = *e->node;
    if (!req.series.empty())
        req.rate = req.series[std::min<std::size_t>(e->attempt, req.series.size() - 1)];
    // Bytes 4 to 9 are the first address; group frames get no ACK, so no ACK time is added.
    bool group =
        req.mpdu.size() >= 10 && dot11::isGroup(MacAddress{req.mpdu[4], req.mpdu[5], req.mpdu[6],
                                                           req.mpdu[7], req.mpdu[8], req.mpdu[9]});
    std::uint8_t ackRate = phy::controlResponseRate(req.rate, req.basicRates);
    Micros ackUs = phy::frameAirtime(phy::kAckBytes, ackRate, req.shortPreamble);
    std::size_t bytes = req.mpdu.size() + dot11::kFcsBytes;

    // The exchange is timed from when it was meant to begin (the end of the
    // node's last exchange, or its send call), not from when this callback
    // happens to run: a late callback on real time must not stretch the air.
    const Micros now = this->now();
    Micros start = now, dataEnd = now, end = now;
    // Without airtime start, dataEnd and end all equal now: no backoff, no reservation and no
    // interference burst.
    if (config_.airtime) {
        std::uint32_t cw = phy::contentionWindow(e->attempt);
        // Backoff is a uniform count of slots in [0, cw], and cw grows with the attempt number.
        start = std::max(e->from, mediumFreeAt(req.channel)) + phy::kDifsUs +
                static_cast<Micros>(rng_.below(cw + 1)) * phy::kSlotUs;
        dataEnd = start + phy::frameAirtime(bytes, req.rate, req.shortPreamble);
        end = group ? dataEnd : dataEnd + phy::kSifsUs + ackUs;
        // Reserving to `end` keeps the ACK's time busy too, on every channel that contends.
        reserve(req.channel, end);
        addBurst({id, req.channel, start, dataEnd});
    }
    if (req.mpdu.size() >= dot11::kHeaderBytes) {
        // The duration field covers SIFS plus the ACK for unicast frames and is 0 for group
        // frames. The retry flag is OR-ed in and stays set on later attempts.
        storeLe16(req.mpdu, 2, group ? 0 : static_cast<std::uint16_t>(phy::kSifsUs + ackUs));
        if (e->attempt > 0)
            req.mpdu[1] |= dot11::kRetry;
    }
    // The hook sees the start time drawn above, so a beacon's timestamp matches when it actually
    // goes on the air.
    if (req.stamp)
        req.stamp(req.mpdu, start);
    ++framesOnAir_;
    record(req.mpdu, start, tx, req.channel, req.rate, req.shortPreamble);
    std::uint64_t epoch = e->epoch;
    at(end,
       [this, id, epoch, start, dataEnd, end] { attemptEnded(id, epoch, start, dataEnd, end); });
}

void Air::attemptEnded(std::uint64_t id, std::uint64_t epoch, Micros start, Micros dataEnd,
                       Micros end) {
    NodeEntry* e = entry(id);
    if (!e || e->epoch != epoch || !e->current) {
        return;
    }
    // The next attempt or exchange is timed from here, not from when this callback runs.
    e->from = end;
    AirNode& tx = *e->node;
    // A sender switched off during the exchange fails at once, with no retry.
    if (!tx.radioOn()) {
        finish(id, false);
        return;
    }
    // Receivers may react by sending, resetting or detaching: the frame is
    // held here while they run and handed back for a retry only when the
    // exchange is still the same one.
    std::vector<std::uint8_t> mpdu = std::move(e->current->mpdu);
    const std::uint8_t rate = e->current->rate;
    const std::uint16_t channel = e->current->channel;
    const bool shortPreamble = e->current->shortPreamble;
    const std::uint8_t ackRate = phy::controlResponseRate(rate, e->current->basicRates);
    const unsigned maxRetries = e->current->maxRetries;
    auto frame = dot11::parse(mpdu);
    // An unparseable frame fails without any draw and without a retry.
    if (!frame) {
        e->current->mpdu = std::move(mpdu);
        finish(id, false);
        return;
    }
    std::size_t bytes = mpdu.size() + dot11::kFcsBytes;
    const Span dataSpan{channel, rate, shortPreamble, start, dataEnd};
    const Span ackSpan{channel, ackRate, shortPreamble, dataEnd + phy::kSifsUs, end};

    // Receivers are drawn first and delivered to afterwards, because onFrame may attach, detach or
    // send and so change nodes_ during the loop. The frame then completes as acknowledged whether
    // anyone heard it, but only if the exchange is still the same one.
    if (dot11::isGroup(frame->header.addr1)) {
        std::vector<std::pair<std::uint64_t, RxInfo>> heard;
        for (auto& [rid, re] : nodes_) {
            if (rid == id)
                continue;
            RxInfo info;
            auto ok = draw(tx, *re.node, dataSpan, bytes, info);
            if (ok && *ok)
                heard.emplace_back(rid, info);
        }
        for (auto& [rid, info] : heard) {
            if (NodeEntry* re = entry(rid))
                re->node->onFrame(*frame, info);
        }
        if (NodeEntry* again = entry(id); again && again->epoch == epoch && again->current) {
            again->current->mpdu = std::move(mpdu);
            finish(id, true);
        }
        return;
    }

    bool acknowledged = false;
    // Only the first node in id order with this address and its radio on is tried; the sender
    // itself is excluded.
    if (AirNode* rx = findAddressee(frame->header.addr1, id)) {
        RxInfo info;
        auto ok = draw(tx, *rx, dataSpan, bytes, info);
        if (ok && *ok) {
            // The ACK is recorded and counted only for non-control frames, but onAckSent and the
            // ACK draw happen for every decoded frame.
            if (frame->header.type != dot11::kTypeControl) {
                if (capture_)
                    record(dot11::ack(frame->header.addr2), dataEnd + phy::kSifsUs, *rx, channel,
                           ackRate, shortPreamble);
                ++framesOnAir_;
            }
            rx->onAckSent();
            RxInfo ackInfo;
            auto ackOk = draw(*rx, tx, ackSpan, phy::kAckBytes, ackInfo);
            acknowledged = ackOk && *ackOk;
            // Duplicates are tracked per receiver and transmitter address. A frame counts as a
            // duplicate only when its retry flag is set and its sequence matches the last one
            // heard; the last sequence is updated either way.
            auto key = std::make_pair(rx->airId_, frame->header.addr2);
            bool retry = (frame->header.flags & dot11::kRetry) != 0;
            auto last = lastSequence_.find(key);
            bool duplicate =
                retry && last != lastSequence_.end() && last->second == frame->header.sequence;
            lastSequence_[key] = frame->header.sequence;
            if (duplicate) {
                rx->onDuplicate();
            } else {
                rx->onFrame(*frame, info);
            }
        } else if (ok) {
            rx->onFrameError(info);
        }
    }
    // The entry is looked up again because receivers may have reset or detached the sender.
    e = entry(id);
    if (!e || e->epoch != epoch || !e->current)
        return;
    e->current->mpdu = std::move(mpdu);
    if (acknowledged) {
        finish(id, true);
    } else if (e->attempt < maxRetries) {
        ++e->attempt;
        scheduleAttempt(id);
    } else {
        finish(id, false);
    }
}

void Air::finish(std::uint64_t id, bool acknowledged) {
    NodeEntry* e = entry(id);
    if (!e || !e->current)
        return;
    // The request is moved out and current cleared before done runs, so done can send new frames.
    // `from` is read first because done may detach the node.
    TxRequest req = std::move(*e->current);
    e->current.reset();
    const Micros from = e->from;
    TxOutcome outcome;
    outcome.acknowledged = acknowledged;
    outcome.retries = e->attempt;
    outcome.deferred = e->deferred;
    outcome.rate = req.rate;
    if (req.done) {
        req.done(outcome);
    }
    startNext(id, from);
}

AirNode* Air::findAddressee(const MacAddress& address, std::uint64_t exclude) const {
    for (const auto& [id, e] : nodes_) {
        if (id != exclude && e.node->radioOn() && e.node->nodeAddress() == address)
            return e.node;
    }
    return nullptr;
}

// No value when the receiver is off or the level is under sensitivity. Otherwise SINR is the level
// minus the sum, in mW, of the receiver's channel noise and the overlapping bursts. The frame is
// lost with probability equal to the packet error rate.
std::optional<bool> Air::draw(const AirNode& tx, const AirNode& rx, const Span& span,
                              std::size_t bytes, RxInfo& info) {
    if (!rx.radioOn())
        return std::nullopt;
    double level = signalDbm(tx, rx, span.channel);
    if (level < phy::kSensitivityDbm)
        return std::nullopt;
    info.signalDbm = level;
    info.noiseDbm = noiseDbm(rx.tunedChannel());
    const double interference = burstInterferenceMw(tx, rx, span.start, span.end);
    info.snrDb = level - phy::mwToDbm(phy::dbmToMw(info.noiseDbm) + interference);
    info.rate = span.rate;
    info.channel = span.channel;
    double per = phy::packetErrorRate(info.snrDb, span.rate, bytes, span.shortPreamble);
    return !rng_.chance(per);
}

void Air::addBurst(Burst burst) {
    // Frames that ended long ago interfere with nothing still to be drawn:
    // no exchange lasts longer than this.
    constexpr Micros kForgetAfterUs = 200'000;
    // bursts_ is sorted by end, so the front holds the oldest bursts and popping stops at the
    // first one still recent.
    while (!bursts_.empty() && bursts_.front().end + kForgetAfterUs < burst.start)
        bursts_.pop_front();
    // upper_bound places the new burst after those with an equal end, keeping the order by end.
    auto pos = std::upper_bound(bursts_.begin(), bursts_.end(), burst.end,
                                [](Micros end, const Burst& b) { return end < b.end; });
    bursts_.insert(pos, burst);
}

// Each overlapping burst adds its received power weighted by the fraction of [start, end) it
// covers; a 1 mW burst over half the frame adds 0.5 mW.
double Air::burstInterferenceMw(const AirNode& tx, const AirNode& rx, Micros start,
                                Micros end) const {
    if (end <= start)
        return 0.0;
    double sum = 0.0;
    for (const auto& b : bursts_) {
        // The sender's and receiver's own bursts are skipped, along with those that do not overlap
        // the interval.
        if (b.node == tx.airId_ || b.node == rx.airId_ || b.end <= start || b.start >= end)
            continue;
        const NodeEntry* other = entry(b.node);
        if (!other || !other->node->radioOn())
            continue;
        const double level = signalDbm(*other->node, rx, b.channel);
        if (level <= kNoSignalDbm)
            continue;
        const Micros overlap = std::min(end, b.end) - std::max(start, b.start);
        sum +=
            phy::dbmToMw(level) * static_cast<double>(overlap) / static_cast<double>(end - start);
    }
    return sum;
}

// A signal script overrides the path-loss and fading model for the pair in both directions.
// Channel overlap is subtracted in either case.
double Air::signalDbm(const AirNode& tx, const AirNode& rx, std::uint16_t txChannel,
                      std::optional<std::uint16_t> rxChannel) const {
    double overlap = phy::channelOverlapDb(txChannel, rxChannel.value_or(rx.tunedChannel()));
    if (overlap >= phy::kNoOverlapDb)
        return kNoSignalDbm;
    auto key = pairKey(tx.airId_, rx.airId_);
    double level;
    if (auto it = scripts_.find(key); it != scripts_.end()) {
        level = signalAt(it->second, elapsed());
    } else {
        level = tx.txPowerDbm() -
                phy::pathLossDb(distance(tx.nodePosition(), rx.nodePosition()),
                                config_.pathLossExponent, config_.referenceLossDb) +
                fadingDb(key.first, key.second);
    }
    return level - overlap;
}

double Air::noiseDbm(std::uint16_t channel) const {
    double noise = config_.noiseFloorDbm;
    // Each interferer that is on and near enough in channel is added to the noise in power, less
    // the channel overlap.
    for (const auto& i : interferers_) {
        if (!i.on)
            continue;
        double overlap = phy::channelOverlapDb(i.channel, channel);
        if (overlap < phy::kNoOverlapDb)
            noise = phy::addDbm(noise, i.levelDbm - overlap);
    }
    return noise;
}

double Air::snrDb(const AirNode& tx, const AirNode& rx, std::uint16_t txChannel) const {
    return signalDbm(tx, rx, txChannel) - noiseDbm(rx.tunedChannel());
}

void Air::setSignalScript(const AirNode& a, const AirNode& b, SignalScript script) {
    // The sort lets signalAt scan in order; a new script replaces any earlier one for the pair.
    std::sort(script.begin(), script.end(),
              [](const SignalPoint& x, const SignalPoint& y) { return x.at < y.at; });
    scripts_[pairKey(a.airId_, b.airId_)] = std::move(script);
}

void Air::addInterferer(Interferer interferer) {
    interferers_.push_back(std::move(interferer));
}

bool Air::setInterferer(const std::string& name, bool on) {
    bool found = false;
    for (auto& i : interferers_) {
        // An empty name matches every interferer; the result says whether any matched.
        if (name.empty() || i.name == name) {
            i.on = on;
            found = true;
        }
    }
    return found;
}

void Air::startCapture(const std::filesystem::path& path,
                       std::optional<std::uint64_t> epochMicros) {
    // The previous capture is destroyed before the new one is created.
    capture_.reset();
    capture_ = std::make_unique<AirCapture>(
        path, epochMicros.value_or(AirCapture::kEpochSeconds * 1'000'000));
}

void Air::stopCapture() {
    capture_.reset();
}

Micros Air::mediumFreeAt(std::uint16_t channel) const {
    // An invalid channel reads as a medium that is always free.
    return phy::isValidChannel(channel) ? busyUntil_[channel] : 0;
}

void Air::reserve(std::uint16_t channel, Micros until) {
    for (std::uint16_t c = phy::kFirstChannel; c <= phy::kLastChannel; ++c) {
        // Busy times are only raised, never lowered, on each channel that contends with this one.
        if (phy::channelsContend(channel, c))
            busyUntil_[c] = std::max(busyUntil_[c], until);
    }
}

// The fading is repeatable for each link: a hash of the pair and the 500 ms step gives a value in
// [-1, 1) at each step boundary, with linear steps in between. At t = 1.25 s it is halfway between
// the values for steps 2 and 3, scaled by fadingDb.
double Air::fadingDb(std::uint64_t a, std::uint64_t b) const {
    if (config_.fadingDb <= 0.0)
        return 0.0;
    std::uint64_t key = mixHash(a, b);
    Micros t = elapsed();
    std::uint64_t bucket = t / kFadingStepUs;
    double f = static_cast<double>(t % kFadingStepUs) / static_cast<double>(kFadingStepUs);
    auto unit = [key](std::uint64_t n) {
        return static_cast<double>(mixHash(key, n) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    };
    double v0 = unit(bucket), v1 = unit(bucket + 1);
    return config_.fadingDb * (v0 + (v1 - v0) * f);
}

void Air::record(const std::vector<std::uint8_t>& mpdu, Micros at, const AirNode& tx,
                 std::uint16_t channel, std::uint8_t rate, bool shortPreamble) {
    if (!capture_)
        return;
    CapturedFrame f;
    f.at = at - start_;
    f.mpdu = mpdu;
    f.rate = rate;
    f.channel = channel;
    f.shortPreamble = shortPreamble;
    // The recorded level uses the distance to the capture point, or 1 m when none is set. It
    // ignores scripts, fading and channel overlap.
    double d = capturePoint_ ? distance(tx.nodePosition(), *capturePoint_) : 1.0;
    f.signalDbm = static_cast<int>(std::lround(
        tx.txPowerDbm() - phy::pathLossDb(d, config_.pathLossExponent, config_.referenceLossDb)));
    f.noiseDbm = static_cast<int>(std::lround(noiseDbm(channel)));
    capture_->record(std::move(f));
}

}  // namespace corvex::sim
