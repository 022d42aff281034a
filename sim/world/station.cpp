// The station's construction, its helpers, enabling and disabling it, and the
// echo test requests it hands to its EchoTest.
#include "sim/world/station.h"

#include <algorithm>

#include "sim/world/phy.h"
#include "sim/world/radio_world.h"

namespace corvex::sim {

namespace {

// The rates used when the configuration names no valid rate; ratesAllowedBy falls back to this
// whole list.
const std::vector<std::uint8_t> kAutomaticRates{phy::kRate1, phy::kRate2, phy::kRate5_5,
                                                phy::kRate11};

std::vector<std::uint8_t> ratesAllowedBy(const StationConfig& config) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : config.rates) {
        r &= 0x7F;
        if (phy::isValidRate(r) && std::find(out.begin(), out.end(), r) == out.end())
            out.push_back(r);
    }
    // An empty or entirely invalid list means every automatic rate is allowed.
    return out.empty() ? kAutomaticRates : out;
}

}  // namespace

// allowed_ is built from config_ as default-constructed, since config_ is declared before it;
// enable replaces both.
Station::Station(RadioWorld& world, StationSetup setup)
    : world_(world), setup_(std::move(setup)), allowed_(ratesAllowedBy(config_)) {
    world_.air().attach(*this);
}

// Leaves any ad hoc cell before detaching, so the world keeps no reference to this station.
Station::~Station() {
    world_.leaveCell(*this);
    world_.air().detach(*this);
}

// A positive configured power in milliwatts overrides the setup's dBm value.
double Station::txPowerDbm() const {
    if (config_.txPowerMw > 0)
        return phy::mwToDbm(config_.txPowerMw);
    return setup_.txPowerDbm;
}

// Every state change, even to the same state, bumps the generation and so drops callbacks
// scheduled through after().
void Station::setState(State s) {
    state_ = s;
    ++generation_;
}

// Example: join arms an authentication timeout at generation N; if the reply makes
// onAuthentication call setState(State::joining), the generation becomes N+1 and that timeout
// never fires.
void Station::after(Micros delay, std::function<void()> fn) {
    std::uint64_t gen = generation_;
    world_.after(delay, [this, gen, fn = std::move(fn)] {
        if (gen == generation_)
            fn();
    });
}

// Deferred through the world's zero-delay timer and not tied to the generation, so a link change
// is reported even if the state changes again first.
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

// wasLinked is read before leave() tears the link down, and leave() runs while config_ still
// describes the old cell.
void Station::enable(const StationConfig& config) {
    bool wasLinked = linked();
    leave();
    config_ = config;
    allowed_ = ratesAllowedBy(config_);
    rateChoice_.valid = false;
    forgetRates();
    enabled_ = true;
    setState(State::waiting);
    if (wasLinked)
        notifyLink();
    world_.trace(setup_.name + " enabled");
    after(kEnableDelayUs, [this] { startScan(); });
}

// The echo test is stopped as aborted here before leave() would stop it as an error.
void Station::disable() {
    bool wasLinked = linked();
    echo_.stop(EchoStatus::aborted);
    leave();
    enabled_ = false;
    setState(State::off);
    if (wasLinked)
        notifyLink();
    world_.trace(setup_.name + " disabled");
}

void Station::leave() {
    // An echo test cannot outlive the cell it runs in.
    echo_.stop(EchoStatus::error);
    if (state_ == State::ibss)
        world_.leaveCell(*this);
    world_.air().resetNode(*this);
    failPendingTransmits();
    cellMaker_.reset();
}

// Each tagged host frame is reported as failed after kNoLinkTxUs; clearing the map means a later
// completion of the same frame finds no tag and reports nothing.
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

void Station::startEcho(const EchoRequest& request) {
    echo_.start(request);
}

}  // namespace corvex::sim
