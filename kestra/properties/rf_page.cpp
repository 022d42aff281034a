/*
 * Backs the RF Network page, which edits the enterprise working set's rate, authentication, WEP,
 * mixed cells, modulation, radio headers, channel, power, retry limit and fragmentation threshold.
 * Fields load on first activation, and each setter refuses values its enable rule forbids.
 * applyRules clears whatever the rate, adapter key state, hardware and network type disallow. The
 * network type is read through the System Parameters page reference, so the rules run on every
 * activation and again before OK. Fields left unknown (nullopt) are not written back.
 */
#include "kestra/properties/rf_page.h"

#include <algorithm>

#include "kestra/properties/system_page.h"

namespace corvex::kestra {

// Automatic rates give Auto; otherwise the first rate entry picks the button, and an unknown rate
// gives no choice.
std::optional<RateChoice> rateChoiceOf(const CfgX200& config) {
    if (config.isAutomaticRate()) {
        return RateChoice::kAuto;
    }
    switch (config.rate(0)) {
        case rate::k1M:
            return RateChoice::k1;
        case rate::k2M:
            return RateChoice::k2;
        case rate::k5M5:
            return RateChoice::k5_5;
        case rate::k11M:
            return RateChoice::k11;
        default:
            return std::nullopt;
    }
}

// The reverse of rateChoiceOf for the five buttons.
void writeRateChoice(CfgX200& config, RateChoice choice) {
    switch (choice) {
        case RateChoice::kAuto:
            config.setAutomaticRates();
            break;
        case RateChoice::k1:
            config.setFixedRate(rate::k1M);
            break;
        case RateChoice::k2:
            config.setFixedRate(rate::k2M);
            break;
        case RateChoice::k5_5:
            config.setFixedRate(rate::k5M5);
            break;
        case RateChoice::k11:
            config.setFixedRate(rate::k11M);
            break;
    }
}

CRM7300RFNetworkParameters::CRM7300RFNetworkParameters(CKestraApp& app, PropertiesModel& model,
                                                       const CRM7300SystemParameters& system)
    : ModelPage(app, model), system_(system) {}

void CRM7300RFNetworkParameters::onSetActive(bool first) {
    if (first) {
        const CfgX200& config = model_.enterprise.config;
        rate_ = rateChoiceOf(config);
        // Opening on Auto without WEP at automatic rates keeps WEP off even
        // where a rate click would allow it.
        wepHeldByOpening_ = rate_ == RateChoice::kAuto && !software(swcaps::kWepWithAutoRate);
        const std::uint16_t flags = config.authFlags();
        // Shared Key wins when both bits are set. Neither bit leaves authentication unknown, and
        // onOk then keeps the stored bits.
        if ((flags & auth::kSharedKey) != 0) {
            shared_ = true;
        } else if ((flags & auth::kOpenSystem) != 0) {
            shared_ = false;
        } else {
            shared_.reset();
        }
        const std::uint16_t mod = config.effectiveModulation();
        // Only CCK and MOK are shown; any other modulation leaves none chosen and is not
        // rewritten.
        if (mod == modulation::kCck || mod == modulation::kMok) {
            modulation_ = mod;
        } else {
            modulation_.reset();
        }
        // Every value except long, not-applicable included, shows as short; applyRules clears it
        // where short headers are disabled.
        shortHeaders_ = config.radioHeaders() != radioheaders::kLong;
        channels_ = channelEntries(model_.caps.channelSet());
        channel_ =
            channels_.empty()
                ? std::nullopt
                : std::optional<std::size_t>(kestra::channelIndex(channels_, config.channel()));
        powers_ = powerEntries(model_.caps);
        // A stored power of 0 shows the adapter's ceiling, and a level missing from the list
        // leaves no power chosen.
        selectPower(config.transmitPower() == 0 ? powerCeiling(model_.caps)
                                                : config.transmitPower());
        dataRetries_.show(config.longRetryLimit());
        fragmentThreshold_.show(config.fragmentationThreshold());
        wep_ = config.wepEnabled();
        mixedCells_ = (flags & auth::kMixedCells) != 0;
    }
    // The network type may have changed on the System Parameters page.
    applyRules();
}

bool CRM7300RFNetworkParameters::onKillActive() {
    return checkField(kDataRetries, dataRetries_) &&
           checkField(kFragmentThreshold, fragmentThreshold_);
}

void CRM7300RFNetworkParameters::onOk() {
    // The network type may have changed since this page was last active.
    applyRules();
    CfgX200& config = model_.enterprise.config;
    if (rate_) {
        writeRateChoice(config, *rate_);
    }
    std::uint16_t flags = config.authFlags();
    // A known choice replaces both open and shared bits with exactly one; unknown leaves them as
    // stored.
    if (shared_) {
        flags &= static_cast<std::uint16_t>(~(auth::kOpenSystem | auth::kSharedKey));
        flags |= *shared_ ? auth::kSharedKey : auth::kOpenSystem;
    }
    // WEP and mixed-cells bits are set or cleared alone; all other flag bits are preserved.
    flags =
        wep_ ? (flags | auth::kWepEnabled) : static_cast<std::uint16_t>(flags & ~auth::kWepEnabled);
    flags = mixedCells_ ? (flags | auth::kMixedCells)
                        : static_cast<std::uint16_t>(flags & ~auth::kMixedCells);
    config.setAuthFlags(flags);
    if (modulation_) {
        config.setModulation(*modulation_);
    }
    // Radio headers mean something only to the newer radio.
    if (!hardware(hwcaps::kNewerRadio)) {
        config.setRadioHeaders(radioheaders::kNotApplicable);
    } else {
        config.setRadioHeaders(shortHeaders_ ? radioheaders::kShort : radioheaders::kLong);
    }
    if (channel_) {
        config.setChannel(channels_[*channel_].channel);
    }
    if (power_) {
        config.setTransmitPower(powers_[*power_]);
    }
    // Text that is not an accepted number leaves the stored value unchanged.
    if (const auto n = dataRetries_.value()) {
        config.setLongRetryLimit(static_cast<std::uint16_t>(*n));
    }
    if (const auto n = fragmentThreshold_.value()) {
        config.setFragmentationThreshold(static_cast<std::uint16_t>(*n));
    }
}

void CRM7300RFNetworkParameters::onCommand(int id) {
    if (id != kDefaults) {
        return;
    }
    // Releases the opening hold, yet WEP still starts off. Channel sets without radio defaults
    // keep their channel and power, and applyRules then drops whatever is not allowed.
    rate_ = RateChoice::kAuto;
    wepHeldByOpening_ = false;
    shared_ = false;
    wep_ = false;
    mixedCells_ = false;
    shortHeaders_ = true;  // kept only where the rules enable it
    modulation_ = hardware(hwcaps::kCck) ? modulation::kCck : modulation::kMok;
    dataRetries_.show(16);
    fragmentThreshold_.show(2312);
    if (const auto radio = radioDefaults(model_.caps.channelSet())) {
        if (!channels_.empty()) {
            channel_ = kestra::channelIndex(channels_, radio->channel);
        }
        selectPower(radio->powerMw);
    }
    applyRules();
    changed();
}

void CRM7300RFNetworkParameters::setRate(RateChoice choice) {
    rate_ = choice;
    // Any rate click releases the opening hold, so WEP at Auto can become available.
    wepHeldByOpening_ = false;
    applyRules();
    changed();
}

void CRM7300RFNetworkParameters::setSharedKey(bool shared) {
    // Shared Key is refused while disabled; Open is always accepted.
    if (shared && !sharedKeyEnabled()) {
        return;
    }
    shared_ = shared;
    changed();
}

void CRM7300RFNetworkParameters::setModulation(std::uint16_t mod) {
    // An unsupported modulation is ignored but still reported as a change.
    if ((mod == modulation::kCck && cckEnabled()) || (mod == modulation::kMok && mokEnabled())) {
        modulation_ = mod;
    }
    changed();
}

void CRM7300RFNetworkParameters::setShortHeaders(bool on) {
    shortHeaders_ = on && shortHeadersEnabled();
    changed();
}

void CRM7300RFNetworkParameters::setChannelIndex(std::size_t index) {
    if (index < channels_.size()) {
        channel_ = index;
    }
    changed();
}

void CRM7300RFNetworkParameters::setPowerIndex(std::size_t index) {
    if (index < powers_.size()) {
        power_ = index;
    }
    changed();
}

void CRM7300RFNetworkParameters::setWep(bool on) {
    wep_ = on && wepEnabled();
    applyRules();
    changed();
}

void CRM7300RFNetworkParameters::setMixedCells(bool on) {
    mixedCells_ = on && mixedCellsEnabled();
    changed();
}

bool CRM7300RFNetworkParameters::cckEnabled() const {
    return hardware(hwcaps::kCck);
}

bool CRM7300RFNetworkParameters::mokEnabled() const {
    return !hardware(hwcaps::kNewerRadio);
}

bool CRM7300RFNetworkParameters::shortHeadersEnabled() const {
    return hardware(hwcaps::kNewerRadio) && system_.infrastructure();
}

bool CRM7300RFNetworkParameters::mixedCellsEnabled() const {
    return system_.infrastructure() && software(swcaps::kFourKeys);
}

std::string CRM7300RFNetworkParameters::wepCaption() const {
    // The slow-rates caption appears for 5.5 or 11 without WEP at all rates, or for Auto without
    // that and without WEP at automatic rates. For example, rate 11 without WEP at all rates gives
    // the slow caption and disables WEP.
    const bool allRates = hardware(hwcaps::kWepAllRates);
    const bool slowOnly =
        ((rate_ == RateChoice::k5_5 || rate_ == RateChoice::k11) && !allRates) ||
        (rate_ == RateChoice::kAuto && !allRates && !software(swcaps::kWepWithAutoRate));
    return slowOnly ? kWepSlowRatesCaption : kWepCaption;
}

bool CRM7300RFNetworkParameters::wepEnabled() const {
    // WEP needs a set first key entry, no opening hold, and the full caption.
    return model_.keySet && !wepHeldByOpening_ && wepCaption() == kWepCaption;
}

void CRM7300RFNetworkParameters::applyRules() {
    // Order matters: WEP is settled first so Shared Key can follow it in the same pass.
    if (!wepEnabled()) {
        wep_ = false;
    }
    // Shared Key needs WEP; without it the page sets Open.
    if (!wep_) {
        shared_ = false;
    }
    if (!shortHeadersEnabled()) {
        shortHeaders_ = false;
    }
    if (!mixedCellsEnabled()) {
        mixedCells_ = false;
    }
    // The newer radio has CCK only.
    if (hardware(hwcaps::kNewerRadio)) {
        modulation_ = modulation::kCck;
    }
}

void CRM7300RFNetworkParameters::selectPower(std::uint16_t milliwatts) {
    // A level that is not offered leaves no power chosen, so onOk keeps the stored power.
    const auto it = std::find(powers_.begin(), powers_.end(), milliwatts);
    power_ = it == powers_.end() ? std::nullopt : std::optional<std::size_t>(it - powers_.begin());
}

}  // namespace corvex::kestra
