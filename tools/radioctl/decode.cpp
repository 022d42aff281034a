/*
 * Converts the adapter's status, capability, configuration, SSID, access point, statistics and WEP
 * key records into nlohmann::json objects. Each function reads one record through its accessors
 * and returns a new object, and no state is kept between calls. Rates are turned from 500 kbit/s
 * units into Mbit/s by mbps, empty slots in lists are dropped, and coded values such as power save
 * mode, modulation and authentication are turned into words.
 */
#include "tools/radioctl/decode.h"

#include <string>
#include <utility>

namespace corvex::radioctl {

namespace {

using nlohmann::json;

// A rate in 500 kbit/s units as Mbit/s.
double mbps(unsigned units) {
    // For example, 11 units give 5.5 and 22 units give 11.0.
    return units / 2.0;
}

// Length 0 means the key slot is unset; kKey128Bits reports 128 bits, and any other nonzero length
// reports 40.
json keySize(std::uint16_t length) {
    if (length == 0) {
        return json{{"set", false}};
    }
    return json{{"set", true}, {"bits", length == WepKeyRecord::kKey128Bits ? 128 : 40}};
}

}  // namespace

json statusJson(const StatusRecord& s) {
    json j{
        {"associated", s.isAssociated()},
        {"mode_flags", s.modeFlags()},
        {"ssid", s.ssid()},
        {"ap_name", s.apName()},
        {"bssid", macText(s.apMacAddress())},
        {"channel", s.channel()},
        {"transmit_rate_mbps", mbps(s.transmitRate())},
        {"raw_signal_strength", s.rawSignalStrength()},
        {"signal_strength_percent", s.signalStrengthPercent()},
        {"signal_quality", s.signalQuality()},
        {"beacon_period", s.beaconPeriod()},
        {"dtim_period", s.dtimPeriod()},
    };
    // The AP address and noise fields are added only when an AP IP address is present; otherwise
    // the keys are absent rather than null.
    if (auto ip = s.apIpAddress()) {
        j["ap_ip"] = ipv4Text(*ip);
        j["noise_percent"] = s.noisePercent();
        // noiseDbm is negated for output, so a value of 95 is written as -95.
        j["noise_dbm"] = -static_cast<int>(s.noiseDbm());
    }
    return j;
}

json capsJson(const CapsRecord& c) {
    json j{
        {"manufacturer", c.manufacturerName()},
        {"model_code", c.modelCode()},
        {"firmware_version", c.firmwareVersion()},
        {"factory_mac", macText(c.factoryMacAddress())},
        {"channel_set", std::string(channelSetName(c.channelSet()))},
        {"power_levels_mw", c.powerLevels()},
        {"hardware_caps", c.hardwareCaps()},
        {"software_caps", c.softwareCaps()},
        {"boot_block_version", c.bootBlockVersionText()},
    };
    // Written as null when absent, so hardware_level appears in every caps object.
    if (auto level = c.hardwareLevel()) {
        j["hardware_level"] = *level;
    } else {
        j["hardware_level"] = nullptr;
    }
    return j;
}

json configJson(const CfgX200& c) {
    json rates = json::array();
    // Zero entries are skipped, so slots holding 2, 4, 0, 0 give [1.0, 2.0].
    for (std::size_t i = 0; i < CfgX200::kRateCount; ++i) {
        if (const std::uint8_t r = c.rate(i); r != 0) {
            rates.push_back(mbps(r));
        }
    }
    // Any effective power save mode other than kPsp or kFastPsp is reported as constantly awake.
    const char* powerSave = "constantly awake";
    if (c.effectivePowerSaveMode() == powersave::kPsp) {
        powerSave = "maximum";
    } else if (c.effectivePowerSaveMode() == powersave::kFastPsp) {
        powerSave = "fast";
    }
    // Any modulation other than kCck is shown as MOK.
    const std::uint16_t mod = c.effectiveModulation();
    return json{
        {"operating_mode", c.isAdHoc() ? "ad hoc" : "infrastructure"},
        {"mac", macText(c.macAddress())},
        {"node_name", c.nodeName()},
        {"rates_mbps", rates},
        {"automatic_rate", c.isAutomaticRate()},
        {"channel", c.channel()},
        {"power_save", powerSave},
        {"authentication", c.openSystem() ? "open" : "shared key"},
        {"wep", c.wepEnabled()},
        {"transmit_power", c.transmitPower()},
        {"rts_threshold", c.rtsThreshold()},
        {"fragmentation_threshold", c.fragmentationThreshold()},
        {"beacon_period", c.beaconPeriod()},
        {"dtim_period", c.dtimPeriod()},
        {"modulation", mod == modulation::kCck ? "CCK" : "MOK"},
        {"profile", c.runsHomeProfile() ? "home" : "enterprise"},
    };
}

json ssidsJson(const SsidList& s) {
    json list = json::array();
    for (std::size_t i = 0; i < SsidList::kEntries; ++i) {
        // Zero-length entries are skipped, so the output list does not keep the slot positions of
        // the remaining names.
        if (s.ssidLength(i) != 0) {
            list.push_back(s.ssid(i));
        }
    }
    return json{{"ssids", list}};
}

json apsJson(const ApList& a) {
    json list = json::array();
    for (std::size_t i = 0; i < ApList::kEntries; ++i) {
        const MacAddress mac = a.accessPoint(i);
        // A slot for which isZeroMac holds is left out of the list.
        if (!isZeroMac(mac)) {
            list.push_back(macText(mac));
        }
    }
    return json{{"access_points", list}};
}

json statsJson(const Statistics32& s) {
    using S = Statistics32;
    // nlohmann::json objects keep keys in sorted order by default, so the output order of these
    // counters follows their names, not this table.
    const std::pair<const char*, S::U32> counters[] = {
        {"rx_overrun_errors", S::kRxOverrunErrors},
        {"rx_plcp_crc_errors", S::kRxPlcpCrcErrors},
        {"rx_plcp_format_errors", S::kRxPlcpFormatErrors},
        {"rx_plcp_length_errors", S::kRxPlcpLengthErrors},
        {"rx_mac_crc_errors", S::kRxMacCrcErrors},
        {"rx_packets_ok", S::kRxPacketsOk},
        {"rx_wep_errors", S::kRxWepErrors},
        {"rx_multicast", S::kRxMulticast},
        {"rx_broadcast", S::kRxBroadcast},
        {"rx_unicast", S::kRxUnicast},
        {"rx_bytes", S::kRxBytes},
        {"rx_beacons", S::kRxBeacons},
        {"rx_duplicates", S::kRxDuplicates},
        {"rx_partials", S::kRxPartials},
        {"rx_discards", S::kRxDiscards},
        {"missed_beacons", S::kMissedBeacons},
        {"tx_multicast", S::kTxMulticast},
        {"tx_broadcast", S::kTxBroadcast},
        {"tx_unicast", S::kTxUnicast},
        {"tx_bytes", S::kTxBytes},
        {"tx_failed", S::kTxFailed},
        {"tx_retries_long", S::kTxRetriesLong},
        {"tx_retries_short", S::kTxRetriesShort},
        {"tx_max_retries", S::kTxMaxRetries},
        {"tx_no_ack", S::kTxNoAck},
        {"tx_single_collisions", S::kTxSingleCollisions},
        {"tx_multiple_collisions", S::kTxMultipleCollisions},
        {"ssid_mismatches", S::kSsidMismatches},
        {"ap_mismatches", S::kApMismatches},
        {"rate_mismatches", S::kRateMismatches},
        {"auth_rejects", S::kAuthRejects},
        {"auth_timeouts", S::kAuthTimeouts},
        {"assoc_rejects", S::kAssocRejects},
        {"assoc_timeouts", S::kAssocTimeouts},
        {"up_time_seconds", S::kUpTimeSeconds},
    };
    json j = json::object();
    for (const auto& [name, field] : counters) {
        j[name] = s.value(field);
    }
    return j;
}

// Entries that are nullopt are skipped, and a later entry for the same index overwrites an earlier
// one.
json keysJson(const std::vector<std::optional<WepKeyRecord>>& entries) {
    std::array<std::uint16_t, WepKeyRecord::kSharedKeys> lengths{};
    std::uint16_t homeLength = 0;
    unsigned transmitKey = 1;
    for (const auto& entry : entries) {
        if (!entry) {
            continue;
        }
        const std::uint16_t index = entry->keyIndex();
        // An index below kSharedKeys fills that shared slot, kHomeKeyIndex fills the home key, and
        // any other index counts only if the entry is a transmit key selector.
        if (index < WepKeyRecord::kSharedKeys) {
            lengths[index] = entry->keyLength();
        } else if (index == WepKeyRecord::kHomeKeyIndex) {
            homeLength = entry->keyLength();
        } else if (entry->isTransmitKeySelector()) {
            const std::uint16_t t = entry->transmitKeyIndex();
            // The transmit key is reported 1-based: selector 2 gives 3, and an out-of-range index
            // or a missing selector gives 1.
            transmitKey = t < WepKeyRecord::kSharedKeys ? t + 1u : 1u;
        }
    }
    json keys = json::array();
    // Every shared slot is listed, set or not, and numbered from 1.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        json k = keySize(lengths[i]);
        k["key"] = i + 1;
        keys.push_back(k);
    }
    return json{{"keys", keys}, {"home_key", keySize(homeLength)}, {"transmit_key", transmitKey}};
}

}  // namespace corvex::radioctl
