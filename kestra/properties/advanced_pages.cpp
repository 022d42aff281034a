/*
 * Moves the advanced pages' edits between their members and model_.enterprise. The shared base
 * loads the antennas and RTS sliders only on the first activation, validates when the page is
 * left, and writes on OK; each step hands the page's own controls to the derived page's fill,
 * check, write and defaults. The infrastructure page keeps its access points as text and parses
 * them with readAccessPoint in both check and write.
 */
#include "kestra/properties/advanced_pages.h"

#include <algorithm>

namespace corvex::kestra {

// Keeps only characters hexDigitValue accepts, so "00:1D:7A:A0:00:01" and "001d7aa00001" read as
// the same address. Digits past the twelfth are ignored, and fewer than twelve give the invalid
// message.
std::variant<MacAddress, std::string> readAccessPoint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (hexDigitValue(c)) {
            digits.push_back(c);
        }
    }
    if (digits.size() < 12) {
        return std::string(kInvalidMacMessage);
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        mac[i] = static_cast<std::uint8_t>(*hexDigitValue(digits[2 * i]) << 4 |
                                           *hexDigitValue(digits[2 * i + 1]));
    }
    const auto all = [&](std::uint8_t b) {
        return std::all_of(mac.begin(), mac.end(), [b](std::uint8_t x) { return x == b; });
    };
    // All zero and all FF are tested before the multicast bit, so FF:FF:FF:FF:FF:FF gives the
    // invalid message, while 01:00:00:00:00:00 gives the multicast one.
    if (all(0x00) || all(0xFF)) {
        return std::string(kInvalidMacMessage);
    }
    if ((mac[0] & 0x01) != 0) {
        return std::string(kMulticastMacMessage);
    }
    return mac;
}

// ---- Both pages ---------------------------------------------------------------------------

std::uint8_t CRM7300AdvancedParameters::defaultAntenna() const {
    return model_.pcCard ? antenna::kDiversity : antenna::kRightOnly;
}

std::uint8_t CRM7300AdvancedParameters::shown(std::uint8_t stored) const {
    // Maps antenna::kDefault to the adapter's own default, so on a PC Card a stored default shows
    // as Diversity; any other stored value is shown unchanged.
    return stored == antenna::kDefault ? defaultAntenna() : stored;
}

void CRM7300AdvancedParameters::onSetActive(bool first) {
    // Later activations keep the members as they are instead of reloading them from the stored
    // set.
    if (!first) {
        return;
    }
    const CfgX200& config = model_.enterprise.config;
    receive_ = shown(config.receiveAntenna());
    transmit_ = shown(config.transmitAntenna());
    rtsThreshold_.show(config.rtsThreshold());
    rtsRetryLimit_.show(config.shortRetryLimit());
    fill(model_.enterprise);
}

bool CRM7300AdvancedParameters::onKillActive() {
    // Short-circuits: the page's own check() runs only when both sliders pass, so at most one
    // field is refused per attempt.
    return checkField(kRtsThreshold, rtsThreshold_) && checkField(kRtsRetryLimit, rtsRetryLimit_) &&
           check();
}

void CRM7300AdvancedParameters::onOk() {
    CfgX200& config = model_.enterprise.config;
    config.setReceiveAntenna(receive_);
    config.setTransmitAntenna(transmit_);
    if (const auto n = rtsThreshold_.value()) {
        config.setRtsThreshold(static_cast<std::uint16_t>(*n));
    }
    if (const auto n = rtsRetryLimit_.value()) {
        config.setShortRetryLimit(static_cast<std::uint16_t>(*n));
    }
    write(model_.enterprise);
}

void CRM7300AdvancedParameters::onCommand(int id) {
    if (id != kDefaults) {
        return;
    }
    receive_ = defaultAntenna();
    transmit_ = defaultAntenna();
    rtsRetryLimit_.show(16);
    rtsThreshold_.show(2312);
    defaults();
    changed();
}

// ---- Infrastructure -----------------------------------------------------------------------

void CRM7300AdvancedInfrastructureParameters::setAccessPoint(std::size_t index, std::string text) {
    // Truncates to 18 characters; at() throws std::out_of_range for an index outside aps_.
    text.resize(std::min(text.size(), kAccessPointLength));
    aps_.at(index) = std::move(text);
}

void CRM7300AdvancedInfrastructureParameters::fill(const ConfigSet& set) {
    for (std::size_t i = 0; i < aps_.size(); ++i) {
        aps_[i] = macText(set.aps.accessPoint(i));
    }
}

bool CRM7300AdvancedInfrastructureParameters::check() {
    for (std::size_t i = 0; i < aps_.size(); ++i) {
        if (aps_[i].empty()) {
            continue;
        }
        const auto read = readAccessPoint(aps_[i]);
        if (const auto* message = std::get_if<std::string>(&read)) {
            return refuse(kAccessPoint1 + static_cast<int>(i), *message);
        }
        // Shown again in the colon form.
        aps_[i] = macText(std::get<MacAddress>(read));
    }
    changed();
    return true;
}

void CRM7300AdvancedInfrastructureParameters::write(ConfigSet& set) {
    // Empty entries drop out and the others move up; what is left unused
    // is six zero bytes.
    std::size_t next = 0;
    for (const std::string& text : aps_) {
        if (text.empty()) {
            continue;
        }
        const auto read = readAccessPoint(text);
        if (const auto* mac = std::get_if<MacAddress>(&read)) {
            set.aps.setAccessPoint(next++, *mac);
        }
    }
    while (next < ApList::kEntries) {
        set.aps.setAccessPoint(next++, MacAddress{});
    }
}

void CRM7300AdvancedInfrastructureParameters::defaults() {
    aps_[0].clear();
}

// ---- Ad hoc --------------------------------------------------------------------------------

void CRM7300AdvancedAdHocParameters::fill(const ConfigSet& set) {
    beaconPeriod_.show(set.config.beaconPeriod());
    wakeDuration_.show(set.config.atimDuration());
    // Reset on each fill, so OK without pressing Defaults writes a hop dwell period of 0.
    hopDwell_ = 0;
}

bool CRM7300AdvancedAdHocParameters::check() {
    return checkField(kBeaconPeriod, beaconPeriod_) && checkField(kWakeDuration, wakeDuration_);
}

void CRM7300AdvancedAdHocParameters::write(ConfigSet& set) {
    if (const auto n = beaconPeriod_.value()) {
        set.config.setBeaconPeriod(static_cast<std::uint16_t>(*n));
    }
    if (const auto n = wakeDuration_.value()) {
        set.config.setAtimDuration(static_cast<std::uint16_t>(*n));
    }
    set.config.setHopDwellPeriod(hopDwell_);
}

void CRM7300AdvancedAdHocParameters::defaults() {
    wakeDuration_.show(5);
    beaconPeriod_.show(100);
    hopDwell_ = kDefaultHopDwell;
}

}  // namespace corvex::kestra
