/*
 * Maps record numbers to the captions the record dump prints, by a linear search of a fixed table
 * of 24 pairs.
 */
#include "contract/records_rid.h"

#include <array>
#include <utility>

namespace corvex {

namespace {

// One table row: a record number and its caption. The text views a string literal, so the returned
// view stays valid for the program's whole run.
struct Caption {
    std::uint16_t record;
    std::string_view text;
};

// The record dump's names; the records missing here show as "Unknown RID".
constexpr std::array<Caption, 24> kCaptions{{
    {rid::kCapabilities, "Capabilities"},
    {rid::kApInformation, "AP Information"},
    {rid::kRadioInformation, "Radio Information"},
    {rid::kRadioRssiCalibration, "Radio RSSI Calibration"},
    {rid::kConfiguration, "User Input Config"},
    {rid::kSsidList, "SSID List"},
    {rid::kApList, "AP List"},
    {rid::kDriverName, "Driver Name"},
    {rid::kEncapsulation, "Encapsulation"},
    {rid::kFirstWepKey, "First WEP Key"},
    {rid::kNextWepKey, "Next WEP Key"},
    {rid::kModulation, "WL2250 Modulation"},
    {rid::kFilledInConfig, "Filled in Config"},
    {rid::kFactoryDefaultConfig, "Factory Default Config"},
    {rid::kStatus, "Status"},
    {rid::kBeaconsPerFrequency, "Beacons per Frequency"},
    {rid::kCarrierDetectsPerFrequency, "Carrier Detects per Frequency"},
    {rid::kStats16Cumulative, "16 bit Stats - Cumulative"},
    {rid::kStats16Delta, "16 bit Stats - Delta"},
    {rid::kStats16DeltaClear, "16 bit Stats - Delta and Clear"},
    {rid::kStats32Cumulative, "32 bit Stats - Cumulative"},
    {rid::kStats32Delta, "32 bit Stats - Delta"},
    {rid::kStats32DeltaClear, "32 bit Stats - Delta and Clear"},
    {rid::kStatsByBitRate, "Stats by Bit Rate"},
}};

}  // namespace

std::string_view ridCaption(std::uint16_t record) noexcept {
    // Searched in table order, with the first match returned. Each record number appears once, so
    // the order does not change the result.
    for (const Caption& c : kCaptions) {
        if (c.record == record) {
            return c.text;
        }
    }
    // Reached for any number not in the table, such as 0xFF04 or 0xFF70.
    return "Unknown RID";
}

}  // namespace corvex
