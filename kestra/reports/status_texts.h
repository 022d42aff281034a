// The value texts of the status report, one function per line that needs
// more than a field copied out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/records.h"

namespace corvex::kestra::status {

// "WL2250 Series PCI", " ISA", otherwise " PCMCIA".
std::string deviceText(std::string_view bus);
// "Corvex, Inc." for the maker's own ("Brenn..."), else the name as read.
std::string manufacturerText(const CapsRecord& caps);
// The boot block version from the 32 bytes of adapter memory at 0x700: the
// characters at offsets 10, 12 ... 30, up to the first zero byte.
std::string bootBlockText(const std::uint8_t (&block)[32]);
// "Rx->Diversity  Tx->Right Only" and the like.
std::string antennaText(const CfgX200& config);
// "500 Kbps" ... "11 Mbps" for the current transmit rate; "Unknown" for any
// other rate and whenever the station is not associated.
std::string linkSpeedText(const StatusRecord& status);
// Data rate index from the configured rates: 0 automatic, 1..4 one fixed rate.
int dataRateIndex(const CfgX200& config);
std::string_view dataRateText(int index);
// The configured transmit power, or the highest level the channel set allows.
std::string powerLevelText(const CfgX200& config, const CapsRecord& caps);
// " 1, 5, 20 mW".
std::string availablePowerText(const CapsRecord& caps);
// "%d    (%d MHz)", or "Unknown" for channel sets 6, 11 and 12.
std::string channelText(std::uint16_t channel, std::uint16_t channelSet);
// "CAM", "PSP", "Fast PSP", "Unknown".
std::string_view powerSaveText(std::uint16_t mode);
// The access point's name, or "No Name Specified" when it is empty or holds
// a character that is not printable before its end. Never reads past its
// 16 bytes.
std::string apNameText(const StatusRecord& status);

// The up time's label and value: "%d days, %02d:%02d:%02d" from two days,
// "%d day, ..." for one, "%02d:%02d:%02d" below; the label names days when
// there is at least one.
struct UpTime {
    std::string label;
    std::string value;
};
UpTime upTimeText(std::uint32_t seconds);

// The MAC line: the configured address when it is set and differs from the
// factory address (label "MAC Address (User Defined)"), otherwise the factory
// address (label "MAC Address (Factory)").
struct MacLine {
    std::string label;
    std::string value;
};
MacLine macLine(const CfgX200& config, const CapsRecord& caps);

}  // namespace corvex::kestra::status
