/*
 * Turns raw adapter records (capabilities, configuration, status) and plain numbers into the value
 * texts of the status report. Each function is stateless: it reads only its arguments and the
 * fixed tables here, and returns a fresh string or a view of a static literal. Several functions
 * map inputs they do not recognise to a fixed text such as "Unknown", "No Name Specified" or the
 * last table entry, and none of them reports a failure.
 */
#include "kestra/reports/status_texts.h"

#include <cstdio>

#include <fmt/format.h>

namespace corvex::kestra::status {

namespace {

// Compared only as a prefix of the manufacturer name read from the capabilities record, so any
// name beginning with these characters is replaced.
constexpr std::string_view kMakersManufacturer = "Brenn";
constexpr std::uint32_t kSecondsPerDay = 86400;

// Channel sets whose highest allowed power is 50 mW (when the card can do
// 100) or 30 mW.
bool limitedPowerSet(std::uint16_t set) {
    // Any other set, including values not listed here, leaves the card's own highest level as the
    // shown power.
    return set == channelset::kEtsi || set == channelset::kSpain || set == channelset::kFrance ||
           set == channelset::kIsrael;
}

}  // namespace

std::string deviceText(std::string_view bus) {
    // Any bus text other than exactly "PCI" or "ISA", including an empty one, ends in " PCMCIA".
    std::string text = "WL2250 Series";
    if (bus == "PCI") {
        text += " PCI";
    } else if (bus == "ISA") {
        text += " ISA";
    } else {
        text += " PCMCIA";
    }
    return text;
}

std::string manufacturerText(const CapsRecord& caps) {
    const std::string name = caps.manufacturerName();
    // starts_with is case-sensitive and needs the whole prefix, so an empty or shorter name is
    // returned unchanged.
    if (name.starts_with(kMakersManufacturer)) {
        return "Corvex, Inc.";
    }
    return name;
}

std::string bootBlockText(const std::uint8_t (&block)[32]) {
    std::string text;
    // Only even offsets 10 through 30 are read, so at most 11 characters result; a zero at offset
    // 10 gives an empty text, and no zero in those places gives all 11.
    for (std::size_t i = 10; i < 32; i += 2) {
        if (block[i] == 0) {
            break;
        }
        text.push_back(static_cast<char>(block[i]));
    }
    return text;
}

std::string antennaText(const CfgX200& config) {
    static constexpr std::string_view kRx[4] = {"Rx->Diversity", "Rx->Right Only", "Rx->Left Only",
                                                "Rx->Diversity"};
    static constexpr std::string_view kTx[4] = {"  Tx->Diversity", "  Tx->Right Only",
                                                "  Tx->Left Only", "  Tx->Diversity"};
    // Masking with 3 keeps any setting inside the four-entry tables; settings 0 and 3 both read as
    // diversity, and the Tx texts carry two leading spaces to separate the halves.
    return std::string(kRx[config.receiveAntenna() & 3]) +
           std::string(kTx[config.transmitAntenna() & 3]);
}

std::string linkSpeedText(const StatusRecord& status) {
    if (!status.isAssociated()) {
        return "Unknown";
    }
    switch (status.transmitRate()) {
        case rate::k500K:
            return "500 Kbps";
        case rate::k1M:
            return "1 Mbps";
        case rate::k2M:
            return "2 Mbps";
        case rate::k5M5:
            return "5.5 Mbps";
        case rate::k11M:
            return "11 Mbps";
        default:
            break;
    }
    return "Unknown";
}

int dataRateIndex(const CfgX200& config) {
    const auto rates = config.rawRates();
    // A second configured rate means more than one rate is allowed, which is shown as automatic
    // selection whatever the first rate is.
    if (rates[1] != 0) {
        return 0;
    }
    // A single rate is matched after masking with kValueMask; 11 Mbps and any value not listed
    // both land on index 4, while for example a lone 2 Mbps gives 2 and "2 Mbps Only".
    switch (rates[0] & rate::kValueMask) {
        case rate::k1M:
            return 1;
        case rate::k2M:
            return 2;
        case rate::k5M5:
            return 3;
        default:
            break;
    }
    return 4;
}

std::string_view dataRateText(int index) {
    static constexpr std::string_view kTexts[5] = {"Auto Rate Selection", "1 Mbps Only",
                                                   "2 Mbps Only", "5.5 Mbps Only", "11 Mbps Only"};
    // Any index outside 0 to 4 shows the 11 Mbps text instead of reading past the table.
    return index >= 0 && index < 5 ? kTexts[index] : kTexts[4];
}

std::string powerLevelText(const CfgX200& config, const CapsRecord& caps) {
    // A nonzero configured power is shown as it stands, e.g. 20 gives "20 mW"; zero means the
    // highest allowed level is shown instead.
    if (config.transmitPower() != 0) {
        return fmt::format("{} mW", config.transmitPower());
    }
    const std::uint16_t highest = caps.highestPowerLevel();
    if (limitedPowerSet(caps.channelSet())) {
        // In the limited sets only a highest level of exactly 100 gives 50 mW; every other highest
        // level is shown as 30 mW.
        return highest == 100 ? "50 mW" : "30 mW";
    }
    return fmt::format("{} mW", highest);
}

std::string availablePowerText(const CapsRecord& caps) {
    std::string text;
    for (std::uint16_t level : caps.powerLevels()) {
        // The comma goes before every level but the first, each level with one leading space; with
        // no levels the result is just " mW".
        if (!text.empty()) {
            text += ",";
        }
        text += fmt::format(" {}", level);
    }
    return text + " mW";
}

std::string channelText(std::uint16_t channel, std::uint16_t channelSet) {
    // These three sets give "Unknown" before the channel is looked at.
    if (channelSet == channelset::kIsrael || channelSet == 11 || channelSet == 12) {
        return "Unknown";
    }
    int mhz = 2484;
    // Outside the Japan set a channel below 14 uses 2407 + 5 × channel, e.g. channel 6 gives "6
    // (2437 MHz)"; otherwise the frequency stays at 2484.
    if (channelSet != channelset::kJapan && channel < 14) {
        mhz = 2407 + 5 * channel;
    }
    return fmt::format("{}    ({} MHz)", channel, mhz);
}

std::string_view powerSaveText(std::uint16_t mode) {
    // Modes 1 and 3 share one text, as do 2 and 4; any mode above 4 is "Unknown".
    switch (mode) {
        case 0:
            return "CAM";
        case 1:
        case 3:
            return "PSP";
        case 2:
        case 4:
            return "Fast PSP";
        default:
            break;
    }
    return "Unknown";
}

std::string apNameText(const StatusRecord& status) {
    const auto bytes = status.apNameBytes();
    std::string name;
    // A zero byte ends the name, and the bytes after it are never checked.
    for (std::uint8_t b : bytes) {
        if (b == 0) {
            break;
        }
        // A control or non-ASCII byte before the terminator rejects the whole name rather than
        // being skipped.
        if (b < 0x20 || b > 0x7E) {
            return "No Name Specified";
        }
        name.push_back(static_cast<char>(b));
    }
    if (name.empty()) {
        return "No Name Specified";
    }
    return name;
}

UpTime upTimeText(std::uint32_t seconds) {
    // Example 90061 s: 1 day, and the remaining 3661 s give 01:01:01, so the value is "1 day,
    // 01:01:01" with the days label.
    const std::uint32_t days = seconds / kSecondsPerDay;
    const std::uint32_t rest = seconds % kSecondsPerDay;
    const std::uint32_t h = rest / 3600;
    const std::uint32_t m = rest % 3600 / 60;
    const std::uint32_t s = rest % 60;
    UpTime t;
    if (days > 1) {
        t.value = fmt::format("{} days, {:02}:{:02}:{:02}", days, h, m, s);
    } else if (days == 1) {
        t.value = fmt::format("{} day, {:02}:{:02}:{:02}", days, h, m, s);
    } else {
        t.value = fmt::format("{:02}:{:02}:{:02}", h, m, s);
    }
    t.label = days != 0 ? "Up Time (days, hh:mm:ss)" : "Up Time (hh:mm:ss)";
    return t;
}

MacLine macLine(const CfgX200& config, const CapsRecord& caps) {
    const std::string configured = macText(config.macAddress());
    const std::string factory = macText(caps.factoryMacAddress());
    // An empty configured text, or one equal to the factory text, shows the factory address; both
    // sides are compared as text formatted by macText.
    if (!configured.empty() && configured != factory) {
        return {"MAC Address (User Defined)", configured};
    }
    return {"MAC Address (Factory)", factory};
}

}  // namespace corvex::kestra::status
