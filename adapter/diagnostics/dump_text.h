// The engineering tools' texts, without a window: hex-dump lines in the
// memory, page and record dump forms, the register dump's lines, the record
// and register names, hexadecimal field reading, the record data files of
// the record writer and the entries of firmware patch files.
//
// The auxiliary memory at 0x400-0x5FF holds the adapter's keys in its odd
// bytes; every path that shows or saves that memory blanks them with
// maskKeyBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::diagnostics {

// ---- Key masking -------------------------------------------------------------------------------
inline constexpr std::uint64_t kKeyAreaFirst = 0x400;
inline constexpr std::uint64_t kKeyAreaLast = 0x5FF;

// Zeroes every odd byte of `bytes` (read from `address` on) whose address
// lies in 0x400-0x5FF.
void maskKeyBytes(std::uint64_t address, std::span<std::uint8_t> bytes);

// ---- Hex dumps ---------------------------------------------------------------------------------
enum class DumpForm {
    Memory,  // "%04X   " addresses, "%02X " bytes
    Page,    // "%06X   " addresses, "%02x " bytes, two spaces at the end
    Record,  // "%04X   " addresses from 0, "%02x " bytes, two spaces at the end
};

// One line per 16 bytes; the line address is `start` + 16 x line.
std::vector<std::string> hexDumpLines(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                      DumpForm form);
// The memory dump's word mode: 8 little-endian words per line, "%04X  "
// each, characters high byte first; an odd length's missing byte reads 0.
std::vector<std::string> wordDumpLines(std::span<const std::uint8_t> bytes, std::uint64_t start);

// ---- Registers and records ---------------------------------------------------------------------
// The host interface registers the register dump reads: 0x00-0x33.
inline constexpr std::size_t kRegisterDumpBytes = 52;
// The name of the register at `offset` (even, 0x00-0x3E); empty for others.
std::string_view registerName(std::uint32_t offset);
// The 13 lines of the register dump from the 52 bytes of registers 0x00-0x33.
std::vector<std::string> registerDumpLines(std::span<const std::uint8_t, kRegisterDumpBytes> regs);
// The record dump's label for record `rid`; "Unknown RID" for any other
// (including numbers above 0xFFFF).
std::string_view recordName(std::uint64_t rid);

// ---- Typed numbers -----------------------------------------------------------------------------
// A hexadecimal field: leading spaces and one "0x" (either case) skipped,
// then digits up to the first character that is not one; none gives 0.
// Digits past the sixteenth are ignored.
std::uint64_t readHexField(std::string_view text);

// ---- Record data files -------------------------------------------------------------------------
// The most characters a record data file can use: the length word and
// 65,535 bytes.
inline constexpr std::size_t kRecordDataMaxChars = 4 + 2 * 65535;
// The record a data file holds: the length word L (the first four digits,
// low byte first), then the first 2 x L digits are the whole record, length
// word included. Nothing when there are fewer than four digits, L < 2, fewer
// than 2 x L digits, or a character among those digits that is not hex.
std::optional<std::vector<std::uint8_t>> decodeRecordData(std::string_view text);

// ---- Firmware patch files ----------------------------------------------------------------------
struct PatchEntry {
    std::uint32_t address = 0;
    std::uint16_t value = 0;
    bool operator==(const PatchEntry&) const = default;
};
inline constexpr std::size_t kPatchEntryBytes = 6;
// The next whole entry of a patch file; nothing at its end or before an
// incomplete last entry.
std::optional<PatchEntry> readPatchEntry(std::istream& in);

}  // namespace corvex::diagnostics
