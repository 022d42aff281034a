/*
 * Turns raw adapter bytes into the fixed-width text lines the engineering tools show, and parses
 * the small text and binary inputs they read. The hex, word and register dumps build each line
 * with fmt and show unprintable bytes as '.'; the register and record names come from constant
 * tables looked up by offset or id. maskKeyBytes works by absolute address, so callers can apply
 * it to any slice of auxiliary memory as long as they pass the address where the slice starts. The
 * parsers share hexDigit and report bad input as 0 or as an empty optional.
 */
#include "adapter/diagnostics/dump_text.h"

#include <fmt/format.h>
#include <array>

namespace corvex::diagnostics {

namespace {

constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kWordsPerLine = 8;

// Printable ASCII, space through tilde, is shown as itself; any other byte is shown as '.'.
char shown(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

struct RegisterName {
    std::uint32_t offset;
    std::string_view name;
};

// Indexed by offset / 2: entry k names the 16-bit register at offset 2k, so the 32 entries cover
// offsets 0x00-0x3E.
constexpr std::array<std::string_view, 32> kRegisterNames{
    "Command",   "Param0",   "Param1",      "Param2",     "Command Status", "Resp0",
    "Resp1",     "Resp2",    "Link Status", "Reserved",   "Reserved",       "Spare",
    "Select0",   "Select1",  "Offset0",     "Offset1",    "RxFID",          "TxAllocFID",
    "TxCompFID", "Reserved", "SwSupport0",  "SwSupport1", "SwSupport2",     "SwSupport3",
    "EvStat",    "IntEn",    "EvAck",       "Data0",      "Data1",          "AuxPage",
    "AuxOffset", "AuxData"};

// The register dump's pairs, left and right column of each line.
constexpr std::array<std::array<std::uint32_t, 2>, 13> kRegisterPairs{{{0x00, 0x18},
                                                                       {0x02, 0x1C},
                                                                       {0x04, 0x1A},
                                                                       {0x06, 0x1E},
                                                                       {0x08, 0x20},
                                                                       {0x0A, 0x22},
                                                                       {0x0C, 0x24},
                                                                       {0x0E, 0x26},
                                                                       {0x10, 0x28},
                                                                       {0x12, 0x2A},
                                                                       {0x14, 0x2C},
                                                                       {0x16, 0x2E},
                                                                       {0x30, 0x32}}};

struct RecordName {
    std::uint16_t rid;
    std::string_view name;
};

// Searched front to back by recordName, so the first entry with a matching id wins.
constexpr std::array<RecordName, 24> kRecordNames{{
    {0xFF00, "Capabilities"},
    {0xFF01, "AP Information"},
    {0xFF02, "Radio Information"},
    {0xFF03, "Radio RSSI Calibration"},
    {0xFF10, "User Input Config"},
    {0xFF11, "SSID List"},
    {0xFF12, "AP List"},
    {0xFF13, "Driver Name"},
    {0xFF14, "Encapsulation"},
    {0xFF15, "First WEP Key"},
    {0xFF16, "Next WEP Key"},
    {0xFF17, "WL2250 Modulation"},
    {0xFF20, "Filled in Config"},
    {0xFF21, "Factory Default Config"},
    {0xFF50, "Status"},
    {0xFF51, "Beacons per Frequency"},
    {0xFF52, "Carrier Detects per Frequency"},
    {0xFF60, "16 bit Stats - Cumulative"},
    {0xFF61, "16 bit Stats - Delta"},
    {0xFF62, "16 bit Stats - Delta and Clear"},
    {0xFF68, "32 bit Stats - Cumulative"},
    {0xFF69, "32 bit Stats - Delta"},
    {0xFF6A, "32 bit Stats - Delta and Clear"},
    {0xFFD0, "Stats by Bit Rate"},
}};

// Value of one hexadecimal digit in either case, or -1 for any other character, which the callers
// take as a stop or reject signal.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

void maskKeyBytes(std::uint64_t address, std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t at = address + i;
        // Only odd addresses inside the key area are cleared: a 0x20-byte slice read from 0x3F0
        // loses the bytes at 0x401, 0x403 ... 0x40F, that is indices 0x11, 0x13 ... 0x1F.
        if (at >= kKeyAreaFirst && at <= kKeyAreaLast && (at & 1) != 0) {
            bytes[i] = 0;
        }
    }
}

std::vector<std::string> hexDumpLines(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                      DumpForm form) {
    std::vector<std::string> lines;
    // Page and Record forms print bytes in lowercase hex; Memory prints them in uppercase.
    const bool lower = form != DumpForm::Memory;
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        // The last line may be short: 20 bytes give one full line and one line of 4.
        const std::size_t count = std::min(kBytesPerLine, bytes.size() - at);
        const std::uint64_t address = start + at;
        // Page addresses take six digits and the others four; fmt widens an address that needs
        // more digits.
        std::string line = form == DumpForm::Page ? fmt::format("{:06X}   ", address)
                                                  : fmt::format("{:04X}   ", address);
        for (std::size_t i = 0; i < kBytesPerLine; ++i) {
            if (i < count) {
                line += lower ? fmt::format("{:02x} ", bytes[at + i])
                              : fmt::format("{:02X} ", bytes[at + i]);
            } else {
                // Each missing byte is padded with three spaces, so the character column lines up
                // with that of full lines.
                line += "   ";
            }
            // An extra space after the eighth byte splits the hex into two groups of eight.
            if (i == 7) {
                line += ' ';
            }
        }
        line += "  ";
        for (std::size_t i = 0; i < count; ++i) {
            line += shown(bytes[at + i]);
        }
        if (form != DumpForm::Memory) {
            line += "  ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> wordDumpLines(std::span<const std::uint8_t> bytes, std::uint64_t start) {
    std::vector<std::string> lines;
    // Rounded up: 5 bytes make 3 words, the last one built from byte 4 and a 0 supplied by byteAt.
    const std::size_t words = (bytes.size() + 1) / 2;
    auto byteAt = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t{0}; };
    for (std::size_t w = 0; w < words; w += kWordsPerLine) {
        const std::size_t count = std::min(kWordsPerLine, words - w);
        // The address advances by 2 per word, so each line covers 16 bytes.
        std::string line = fmt::format("{:04X}   ", start + 2 * w);
        for (std::size_t i = 0; i < kWordsPerLine; ++i) {
            if (i < count) {
                const std::size_t b = 2 * (w + i);
                // Little-endian: the bytes 0x34, 0x12 print as 1234.
                line += fmt::format("{:04X}  ", byteAt(b) | byteAt(b + 1) << 8);
            } else {
                line += "      ";
            }
            // An extra space after the fourth word splits the line into two groups of four.
            if (i == 3) {
                line += ' ';
            }
        }
        line += "  ";
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t b = 2 * (w + i);
            // Characters go high byte first, in the same order as the digits of the word.
            line += shown(byteAt(b + 1));
            line += shown(byteAt(b));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view registerName(std::uint32_t offset) {
    // Odd offsets and any offset from 0x40 up have no name and give an empty view.
    if (offset % 2 != 0 || offset / 2 >= kRegisterNames.size()) {
        return {};
    }
    return kRegisterNames[offset / 2];
}

std::vector<std::string> registerDumpLines(std::span<const std::uint8_t, kRegisterDumpBytes> regs) {
    std::vector<std::string> lines;
    // Registers are 16-bit little-endian; the highest pair, 0x32, reads bytes 0x32 and 0x33, the
    // last two of the 52.
    auto word = [&](std::uint32_t offset) { return regs[offset] | regs[offset + 1] << 8; };
    for (const auto& [left, right] : kRegisterPairs) {
        // Each line shows two registers side by side: the name right-aligned in 14 columns, the
        // offset in two hex digits and the value in four.
        lines.push_back(fmt::format("    {:>14} ({:02X})  {:04X}      {:>14} ({:02X})  {:04X}",
                                    registerName(left), left, word(left), registerName(right),
                                    right, word(right)));
    }
    return lines;
}

std::string_view recordName(std::uint64_t rid) {
    for (const RecordName& r : kRecordNames) {
        if (r.rid == rid) {
            return r.name;
        }
    }
    // Any id not in the table ends here, including values above 0xFFFF.
    return "Unknown RID";
}

std::uint64_t readHexField(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    // Only one 0x prefix is skipped, and only directly after the spaces.
    if (text.size() - at >= 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
    }
    std::uint64_t value = 0;
    // Scanning runs to the first non-digit even past 16 digits, but only the first 16 are shifted
    // in, so the leading digits are kept; " 0x1Fz" gives 0x1F.
    for (int digits = 0; at < text.size() && hexDigit(text[at]) >= 0; ++at, ++digits) {
        if (digits < 16) {
            value = value << 4 | static_cast<std::uint64_t>(hexDigit(text[at]));
        }
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> decodeRecordData(std::string_view text) {
    auto byteAt = [&](std::size_t i) -> int {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        return high < 0 || low < 0 ? -1 : high << 4 | low;
    };
    // The first four characters hold the length word, low byte first: "0400..." gives the bytes
    // 0x04 and 0x00, so a length of 4.
    if (text.size() < 4 || byteAt(0) < 0 || byteAt(1) < 0) {
        return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(byteAt(0) | byteAt(1) << 8);
    // The length counts the whole record, its own two bytes included, so it must be at least 2 and
    // needs 2 x length characters; "0400ABCD" decodes to 04 00 AB CD, and any text after the
    // eighth character is ignored.
    if (length < 2 || text.size() < 2 * length) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> record(length);
    // Bytes 0 and 1 are decoded again here, so the length word is part of the returned record.
    for (std::size_t i = 0; i < length; ++i) {
        const int b = byteAt(i);
        if (b < 0) {
            return std::nullopt;
        }
        record[i] = static_cast<std::uint8_t>(b);
    }
    return record;
}

std::optional<PatchEntry> readPatchEntry(std::istream& in) {
    std::array<char, kPatchEntryBytes> raw{};
    in.read(raw.data(), raw.size());
    // A short read, at the end of the stream or before a partial entry, gives nothing.
    if (in.gcount() != static_cast<std::streamsize>(raw.size())) {
        return std::nullopt;
    }
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(raw[i]));
    };
    PatchEntry entry;
    // Six bytes, little-endian: a 32-bit address in bytes 0-3, then a 16-bit value in bytes 4-5.
    entry.address = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    entry.value = static_cast<std::uint16_t>(b(4) | b(5) << 8);
    return entry;
}

}  // namespace corvex::diagnostics
