// The adapter setup's data: the card options the network setup names, the
// choice lists of the setup dialog and the property table of each option,
// with their driver keywords and defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::ornis {

enum class Bus { Pcmcia, Isa, Pci };

// "PCMCIA", "ISA" or "PCI".
std::string_view busName(Bus bus);
// The NDIS interface type the driver's `BusType` keyword holds: 8, 1 or 5.
std::uint32_t busTypeKeyword(Bus bus);

enum class ChoiceList {
    None,  // free text
    IoRange,
    MemoryRange,
    IsaIo,
    InterruptPcCard,
    InterruptIsa,
    Infrastructure,
    PowerSave,
    RatesA,
    RatesB,
    RatesC,
    RatesD,
    MagicPacket,
};

// How a property's value is kept: a choice's number stored in decimal, a
// choice's value text (or free text), or a hexadecimal number typed by the
// user and handed to the setup script in decimal.
enum class Kind { Numeric = 0, Choice = 1, Hexadecimal = 2 };

struct Choice {
    std::string text;   // shown
    std::string value;  // stored
};

// The choices of a list, in order; none for ChoiceList::None.
std::vector<Choice> choicesOf(ChoiceList list);

struct Property {
    std::string_view keyword;
    std::string_view displayName;
    std::string_view defaultValue;
    ChoiceList choices;
    Kind kind;
};

struct CardOption {
    std::string_view name;
    Bus bus;
    std::span<const Property> properties;
};

// Every card option, in the order of the setup's option list.
std::span<const CardOption> cardOptions();
// The option of that name, case ignored; nothing for an unknown name.
std::optional<std::size_t> findCardOption(std::string_view name);

// Detected resources until the probing finds others.
inline constexpr std::uint32_t kDefaultInterrupt = 10;
inline constexpr std::uint32_t kDefaultIoBase = 384;              // 0x180
inline constexpr std::uint32_t kDefaultAttributeMemory = 851968;  // 0xD0000

inline constexpr std::string_view kIoBaseKeyword = "IoBaseAddress";
inline constexpr std::string_view kInterruptKeyword = "InterruptNumber";
inline constexpr std::string_view kAttributeMemoryKeyword = "PCCARDAttributeMemoryAddress";

// ---- The ISA switch block ----------------------------------------------------------------------
// Switches 1-3 give the interrupt, 4-5 the I/O base; switch 6 is always ON.
inline constexpr int kSwitchCount = 6;

// The switches 1-3 (index 0-2, true = ON) for an interrupt; nothing for an
// interrupt the table lacks.
std::optional<std::array<bool, 3>> interruptSwitches(std::uint32_t interrupt);
std::optional<std::uint32_t> interruptOfSwitches(const std::array<bool, 3>& on);
// The switches 4-5 (index 0-1) for an I/O base (0x140, 0x180, 0x300, 0x340).
std::optional<std::array<bool, 2>> ioBaseSwitches(std::uint32_t ioBase);
std::optional<std::uint32_t> ioBaseOfSwitches(const std::array<bool, 2>& on);

// ---- Number texts ------------------------------------------------------------------------------
// A decimal number of at most 32 bits, digits only.
std::optional<std::uint32_t> parseDecimal(std::string_view text);
// A hexadecimal number of at most 32 bits, digits only (either case).
std::optional<std::uint32_t> parseHexadecimal(std::string_view text);

}  // namespace corvex::ornis
