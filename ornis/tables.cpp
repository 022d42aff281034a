/*
 * Holds the constant data behind every card option. Shared Property entries are combined into one
 * std::array per option, and kOptions pairs each option name with its bus and a span over one of
 * those arrays. choicesOf builds the dialog's choice lists on demand, either from fixed text/value
 * pairs or from numeric ranges shown in hexadecimal and stored in decimal. The ISA switch tables
 * are searched linearly in both directions. Option names match with case ignored, and number texts
 * become 32-bit values only when they are bare digits.
 */
#include "ornis/tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvex::ornis {

namespace {

// ---- Property entries shared by the tables -----------------------------------------------------
constexpr Property kIoPcCard{kIoBaseKeyword, "IO Base Address (hexadecimal)", "256",
                             ChoiceList::IoRange, Kind::Numeric};
// The PC Card entry above is Numeric over a 0-2047 range, but the ISA base is a Choice among four
// fixed bases. Its default "384" is the stored value of the choice shown as "180", and it equals
// kDefaultIoBase.
constexpr Property kIoIsa{kIoBaseKeyword, "IO Base Address (hexadecimal)", "384", ChoiceList::IsaIo,
                          Kind::Choice};
// PC Card interrupts range over 3-15. ISA interrupts are limited to the eight lines that have a
// row in kInterruptSwitches.
constexpr Property kInterruptPcCard{kInterruptKeyword, "Interrupt", "10",
                                    ChoiceList::InterruptPcCard, Kind::Choice};
constexpr Property kInterruptIsa{kInterruptKeyword, "Interrupt", "10", ChoiceList::InterruptIsa,
                                 Kind::Choice};
constexpr Property kInfrastructure{"InfrastructureMode", "Infrastructure Mode", "1",
                                   ChoiceList::Infrastructure, Kind::Choice};
// These four entries share the keyword SupportedRates but differ in choice list and default. Each
// table below includes exactly one of them.
constexpr Property kRatesA{"SupportedRates", "Data Rates", "0", ChoiceList::RatesA, Kind::Choice};
constexpr Property kRatesB{"SupportedRates", "Data Rates", "0", ChoiceList::RatesB, Kind::Choice};
constexpr Property kRatesC{"SupportedRates", "Data Rates", "4", ChoiceList::RatesC, Kind::Choice};
constexpr Property kRatesD{"SupportedRates", "Data Rates", "2", ChoiceList::RatesD, Kind::Choice};
constexpr Property kPowerSave{"PowerSaveMode", "Power Save Mode", "0", ChoiceList::PowerSave,
                              Kind::Choice};
// ChoiceList::None makes this free text with an empty default.
constexpr Property kClientName{"NodeName", "Client Name", "", ChoiceList::None, Kind::Choice};
// kSystemId and kSsid share the keyword SSID1. The 5200 tables use this hexadecimal system id and
// the others use the SSID text, so the same keyword is a number for one card and a string for
// another.
constexpr Property kSystemId{"SSID1", "System ID (hexadecimal)", "2", ChoiceList::None,
                             Kind::Hexadecimal};
constexpr Property kSsid{"SSID1", "SSID", "", ChoiceList::None, Kind::Choice};
// 851968 is 0xD0000, which is kDefaultAttributeMemory. It is also a MemoryRange choice: (0xD0000 -
// 0xA0000) / 8192 = 24, so it is the choice at index 24.
constexpr Property kAttributeMemory{kAttributeMemoryKeyword, "Attribute Memory Base Adddress",
                                    "851968", ChoiceList::MemoryRange, Kind::Numeric};
// The default equals the stored value of the "OFF" choice in kMagicPacketModes.
constexpr Property kMagicPacket{"MagicPacketMode", "Magic Packet Mode", "4294967295",
                                ChoiceList::MagicPacket, Kind::Choice};

// ---- The property tables -----------------------------------------------------------------------
constexpr std::array kPcmcia5200{kIoPcCard,  kInterruptPcCard, kInfrastructure, kRatesC,
                                 kPowerSave, kClientName,      kSystemId};
constexpr std::array kIsa5200{kIoIsa,     kInterruptIsa, kInfrastructure, kRatesC,
                              kPowerSave, kClientName,   kSystemId};
// The RM5200 PCI table once listed its first four lines twice; GetValue and
// SetValue only ever reached the first of each, so the second ones are gone.
constexpr std::array kPci5200{kInfrastructure, kRatesA, kPowerSave, kClientName, kSystemId};
constexpr std::array kPcmcia6150{
    kIoPcCard, kInterruptPcCard, kInfrastructure, kRatesD, kPowerSave, kClientName, kSsid};
constexpr std::array kIsa6150{kIoIsa,      kInterruptIsa, kInfrastructure, kRatesD, kPowerSave,
                              kClientName, kSsid};
constexpr std::array kPci6150{kInfrastructure, kRatesD, kPowerSave, kClientName, kSsid};
// This is the only table with the attribute memory and magic packet entries, and its attribute
// memory entry comes first.
constexpr std::array kPcmcia6200{kAttributeMemory, kIoPcCard,    kInterruptPcCard,
                                 kInfrastructure,  kRatesA,      kPowerSave,
                                 kClientName,      kMagicPacket, kSsid};
constexpr std::array kIsa6200{kIoIsa,      kInterruptIsa, kInfrastructure, kRatesA, kPowerSave,
                              kClientName, kSsid};
constexpr std::array kPci6200{kInfrastructure, kRatesA, kPowerSave, kClientName, kSsid};
constexpr std::array kPcmcia7200{
    kIoPcCard, kInterruptPcCard, kInfrastructure, kRatesA, kPowerSave, kClientName, kSsid};
constexpr std::array kPcmcia7300{
    kIoPcCard, kInterruptPcCard, kInfrastructure, kRatesB, kPowerSave, kClientName, kSsid};
constexpr std::array kIsa7300{kIoIsa,      kInterruptIsa, kInfrastructure, kRatesB, kPowerSave,
                              kClientName, kSsid};
constexpr std::array kPci7300{kSsid, kInfrastructure, kRatesB, kPowerSave, kClientName};

// Each span refers to a namespace-scope constexpr array, so the tables outlive every caller.
// PCI7200 and ISA7200 reuse the 6200 tables.
constexpr std::array kOptions{
    CardOption{"PCMCIA5200", Bus::Pcmcia, kPcmcia5200},
    CardOption{"PCI5200", Bus::Pci, kPci5200},
    CardOption{"ISA5200", Bus::Isa, kIsa5200},
    CardOption{"PCMCIA6150", Bus::Pcmcia, kPcmcia6150},
    CardOption{"PCI6150", Bus::Pci, kPci6150},
    CardOption{"ISA6150", Bus::Isa, kIsa6150},
    CardOption{"PCMCIA6200", Bus::Pcmcia, kPcmcia6200},
    CardOption{"PCI6200", Bus::Pci, kPci6200},
    CardOption{"ISA6200", Bus::Isa, kIsa6200},
    CardOption{"PCMCIA7200", Bus::Pcmcia, kPcmcia7200},
    CardOption{"PCI7200", Bus::Pci, kPci6200},
    CardOption{"ISA7200", Bus::Isa, kIsa6200},
    CardOption{"PCMCIA7300", Bus::Pcmcia, kPcmcia7300},
    CardOption{"PCI7300", Bus::Pci, kPci7300},
    CardOption{"ISA7300", Bus::Isa, kIsa7300},
};

// ---- Fixed choice lists ------------------------------------------------------------------------
struct FixedChoice {
    // In kIsaIo the shown text is the base in hexadecimal and the stored value is the same base in
    // decimal, e.g. "140" and "320".
    std::string_view text;
    std::string_view value;
};
constexpr std::array<FixedChoice, 4> kIsaIo{
    {{"140", "320"}, {"180", "384"}, {"300", "768"}, {"340", "832"}}};
constexpr std::array<FixedChoice, 8> kInterruptsIsa{{{"5", "5"},
                                                     {"7", "7"},
                                                     {"9", "9"},
                                                     {"10", "10"},
                                                     {"11", "11"},
                                                     {"12", "12"},
                                                     {"14", "14"},
                                                     {"15", "15"}}};
constexpr std::array<FixedChoice, 2> kYesNo{{{"Yes", "1"}, {"No", "0"}}};
constexpr std::array<FixedChoice, 3> kPowerSaveModes{
    {{"CAM", "0"}, {"PSP-CAM (FASTPSP)", "2"}, {"Max Power Save/PSP", "3"}}};
constexpr std::array<FixedChoice, 3> kRatesAList{{{"Auto", "0"}, {"1 Mb", "2"}, {"2 Mb", "4"}}};
constexpr std::array<FixedChoice, 5> kRatesBList{
    {{"Auto", "0"}, {"1 Mb", "2"}, {"2 Mb", "4"}, {"5.5 Mb", "11"}, {"11 Mb", "22"}}};
constexpr std::array<FixedChoice, 3> kRatesCList{{{"Auto", "0"}, {"1 MB", "1"}, {"2 MB", "2"}}};
constexpr std::array<FixedChoice, 2> kRatesDList{{{"500 Kb", "1"}, {"1 Mb", "2"}}};
constexpr std::array<FixedChoice, 4> kMagicPacketModes{{{"OFF", "4294967295"},
                                                        {"Broadcast/Multicast/Unicast", "0"},
                                                        {"Broadcast/Unicast", "1"},
                                                        {"Unicast", "2"}}};

// Copies the views into owning strings, so the Choices returned do not refer back to the arrays.
template <std::size_t N>
std::vector<Choice> fixed(const std::array<FixedChoice, N>& list) {
    std::vector<Choice> out;
    for (const auto& c : list) {
        out.push_back({std::string(c.text), std::string(c.value)});
    }
    return out;
}

// The range includes both ends; the text is uppercase hexadecimal without a prefix and the value
// is decimal. For example, range(0, 2047, 16) stops at 2032 with 128 choices, and 256 appears as
// "100"/"256". Callers must keep last + step below 2^32, because v would otherwise wrap past last
// and the loop would begin again.
std::vector<Choice> range(std::uint32_t first, std::uint32_t last, std::uint32_t step) {
    std::vector<Choice> out;
    for (std::uint32_t v = first; v <= last; v += step) {
        out.push_back({fmt::format("{:X}", v), std::to_string(v)});
    }
    return out;
}

// Switches 1-3 for the interrupts 5, 7, 9, 10, 11, 12, 14, 15; 4-5 for the
// I/O bases 0x140, 0x180, 0x300, 0x340.
struct InterruptSwitches {
    std::uint32_t interrupt;
    std::array<bool, 3> on;
};
// For example, interrupt 10 is switches 1 and 2 OFF and switch 3 ON.
constexpr std::array<InterruptSwitches, 8> kInterruptSwitches{{
    {5, {true, true, true}},
    {7, {false, true, true}},
    {9, {true, false, true}},
    {10, {false, false, true}},
    {11, {true, true, false}},
    {12, {false, true, false}},
    {14, {true, false, false}},
    {15, {false, false, false}},
}};
struct IoSwitches {
    std::uint32_t ioBase;
    std::array<bool, 2> on;
};
// All four patterns of two switches appear, so ioBaseOfSwitches finds a row for any input.
constexpr std::array<IoSwitches, 4> kIoSwitches{{
    {0x140, {true, true}},
    {0x180, {false, true}},
    {0x300, {true, false}},
    {0x340, {false, false}},
}};

// The size check comes first so std::equal never reads past the end of b. Casting to unsigned char
// keeps tolower defined for bytes above 127.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// from_chars accepts no sign, whitespace or "0x" prefix. So "0x100" stops at the x and fails the
// ptr check, and "1a" in base 10 fails the same way. A value above 32 bits, such as "4294967296",
// gives result_out_of_range.
std::optional<std::uint32_t> parseDigits(std::string_view text, int base) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The final "" is reached only for a value outside the three enumerators.
std::string_view busName(Bus bus) {
    switch (bus) {
        case Bus::Pcmcia:
            return "PCMCIA";
        case Bus::Isa:
            return "ISA";
        case Bus::Pci:
            return "PCI";
    }
    return "";
}

// Any value outside the enumerators falls back to 8, the PC Card value.
std::uint32_t busTypeKeyword(Bus bus) {
    switch (bus) {
        case Bus::Pcmcia:
            return 8;
        case Bus::Isa:
            return 1;
        case Bus::Pci:
            return 5;
    }
    return 8;
}

// Each call builds a new vector. MemoryRange gives 48 choices, from 0xA0000 to 0xFE000 in steps of
// 0x2000.
std::vector<Choice> choicesOf(ChoiceList list) {
    switch (list) {
        case ChoiceList::None:
            return {};
        case ChoiceList::IoRange:
            return range(0, 2047, 16);
        case ChoiceList::MemoryRange:
            return range(0xA0000, 0xFE000, 8192);
        case ChoiceList::IsaIo:
            return fixed(kIsaIo);
        // Thirteen choices, 3 through 15, where the shown text equals the stored value.
        case ChoiceList::InterruptPcCard: {
            std::vector<Choice> out;
            for (int n = 3; n <= 15; ++n) {
                out.push_back({std::to_string(n), std::to_string(n)});
            }
            return out;
        }
        case ChoiceList::InterruptIsa:
            return fixed(kInterruptsIsa);
        case ChoiceList::Infrastructure:
            return fixed(kYesNo);
        case ChoiceList::PowerSave:
            return fixed(kPowerSaveModes);
        case ChoiceList::RatesA:
            return fixed(kRatesAList);
        case ChoiceList::RatesB:
            return fixed(kRatesBList);
        case ChoiceList::RatesC:
            return fixed(kRatesCList);
        case ChoiceList::RatesD:
            return fixed(kRatesDList);
        case ChoiceList::MagicPacket:
            return fixed(kMagicPacketModes);
    }
    return {};
}

std::span<const CardOption> cardOptions() {
    return kOptions;
}

// Returns an index into kOptions, the same order cardOptions() exposes, taken from the first
// match.
std::optional<std::size_t> findCardOption(std::string_view name) {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (sameName(kOptions[i].name, name)) {
            return i;
        }
    }
    return std::nullopt;
}

// Returns nothing for a line without a row, such as 3 or 4.
std::optional<std::array<bool, 3>> interruptSwitches(std::uint32_t interrupt) {
    for (const auto& row : kInterruptSwitches) {
        if (row.interrupt == interrupt) {
            return row.on;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> interruptOfSwitches(const std::array<bool, 3>& on) {
    for (const auto& row : kInterruptSwitches) {
        if (row.on == on) {
            return row.interrupt;
        }
    }
    return std::nullopt;
}

std::optional<std::array<bool, 2>> ioBaseSwitches(std::uint32_t ioBase) {
    for (const auto& row : kIoSwitches) {
        if (row.ioBase == ioBase) {
            return row.on;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ioBaseOfSwitches(const std::array<bool, 2>& on) {
    for (const auto& row : kIoSwitches) {
        if (row.on == on) {
            return row.ioBase;
        }
    }
    return std::nullopt;
}

// A leading "+" or "-" is refused, so "-1" gives nothing rather than wrapping.
std::optional<std::uint32_t> parseDecimal(std::string_view text) {
    return parseDigits(text, 10);
}

std::optional<std::uint32_t> parseHexadecimal(std::string_view text) {
    return parseDigits(text, 16);
}

}  // namespace corvex::ornis
