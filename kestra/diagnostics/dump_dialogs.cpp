/*
 * Implements the dump, modify and record-writer windows. On Enter, a dump window stores the
 * small-font choice in the app, clears its old lines and failure, counts the read and calls the
 * subclass's dump. dump reads from the card into a zeroed buffer, zeroes it again on failure and
 * formats it through the diagnostics helpers. The modify windows route Read and Write through
 * readWord and writeWord, which return -1 for out-of-range addresses; a successful write reads the
 * value back. The record writer decodes a text file and writes it as one record.
 */
#include "kestra/diagnostics/dump_dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>

#include "adapter/diagnostics/core_dump.h"
#include "adapter/diagnostics/dump_text.h"

namespace corvex::kestra {

namespace {

// The length field: decimal digits up to the first other character, kept
// within 0..max.
int decimalField(std::string_view text, int max) {
    // Leading spaces are skipped and parsing stops at the first non-digit, so "12ab" gives 12 and
    // an empty or non-numeric field gives 0.
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Clamping at each step prevents overflow: with max 256, "99999" reaches 256 at the third
        // digit and stays there.
        value = std::min<long long>(value * 10 + (text[at] - '0'), max);
    }
    return static_cast<int>(value);
}

// Auxiliary addresses are 32-bit; any read reaching past 2^32 is refused before the cast to
// uint32_t.
constexpr std::uint64_t kAuxAddressLimit = 0x100000000ull;

}  // namespace

// ---- Dump windows ------------------------------------------------------------------------------

void CDumpDialog::onOpen() {
    // The window starts with the program's current font choice.
    smallFont = app_.smallDumpFont;
    window()->centre();
}

void CDumpDialog::onCommand(int id) {
    if (id == kEnter) {
        // Enter stores the font choice at once, whether or not the read succeeds.
        app_.smallDumpFont = smallFont;
        lines_.clear();
        failure_.clear();
        ++reads_;
        dump();
        if (window() != nullptr) {
            window()->invalidate();
        }
        return;
    }
    // Only a window whose keepsFontOnOk is true stores the font on OK; other ids go to the base
    // handler without storing it.
    if (id == desktop::kIdOk && keepsFontOnOk()) {
        app_.smallDumpFont = smallFont;
    }
    desktop::Dialog::onCommand(id);
}

void CDumpDialog::readFailed() {
    failure_ = "Read failed: " + diagnostics::readFailureReason(app_.card.LastError());
}

void CMemoryDumpDialog::dump() {
    const std::uint64_t start = diagnostics::readHexField(address);
    // count is within 0..256 while the buffer holds 4000 bytes, so the span always fits.
    const int count = decimalField(length, kMaxLength);
    std::array<std::uint8_t, kBufferBytes> buffer{};
    const std::span<std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
    if (count > 0) {
        // For example, start 0xFFFFFF80 with count 256 ends past 2^32 and is refused, leaving the
        // buffer zeroed.
        if (start + static_cast<std::uint64_t>(count) > kAuxAddressLimit) {
            failure_ = "Read failed: the address is beyond the adapter's memory";
        } else if (!diagnostics::readOk(app_.card,
                                        app_.card.ReadAuxRegBytes(static_cast<std::uint32_t>(start),
                                                                  buffer.data(), count))) {
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
            readFailed();
        }
    }
    // Masking runs on every path, including zero-filled ones; with count 0 the span is empty and
    // no read happens.
    diagnostics::maskKeyBytes(start, bytes);
    lines_ = wordMode ? diagnostics::wordDumpLines(bytes, start)
                      : diagnostics::hexDumpLines(bytes, start, diagnostics::DumpForm::Memory);
}

void CPageDumpDialog::dump() {
    const std::uint64_t pageNumber = diagnostics::readHexField(page);
    std::array<std::uint8_t, kPageBytes> buffer{};
    // Page numbers of 16 digits would overflow the multiplication; such a
    // page is beyond the adapter's memory anyway.
    const bool inRange = pageNumber < kAuxAddressLimit / kPageBytes;
    const std::uint64_t start =
        pageNumber <= UINT64_MAX / kPageBytes - 1 ? pageNumber * kPageBytes : 0;
    if (!inRange) {
        failure_ = "Read failed: the address is beyond the adapter's memory";
    } else if (!diagnostics::readOk(app_.card,
                                    app_.card.ReadAuxRegBytes(static_cast<std::uint32_t>(start),
                                                              buffer.data(), kPageBytes))) {
        buffer.fill(0);
        readFailed();
    }
    diagnostics::maskKeyBytes(start, buffer);
    lines_ = diagnostics::hexDumpLines(buffer, start, diagnostics::DumpForm::Page);
}

void CRegisterDumpDialog::dump() {
    // The whole register block is read from register 0 in one call.
    std::array<std::uint8_t, diagnostics::kRegisterDumpBytes> regs{};
    if (!diagnostics::readOk(
            app_.card, app_.card.ReadRegBytes(0, regs.data(), static_cast<int>(regs.size())))) {
        regs.fill(0);
        readFailed();
    }
    lines_ = diagnostics::registerDumpLines(regs);
}

void CRidDumpDialog::dump() {
    const std::uint64_t number = diagnostics::readHexField(rid);
    // The name is looked up even for numbers above 0xFFFF; those return with no read, leaving
    // lines_ as onCommand cleared it.
    name_ = std::string(diagnostics::recordName(number));
    if (number > 0xFFFF) {
        return;  // no such record: nothing is read
    }
    const auto record = static_cast<std::uint16_t>(number);
    std::array<std::uint8_t, kBufferBytes> buffer{};
    int length = 2;
    bool ok = false;
    // These two records are read once at the fixed kKeyRecordBytes length, without a length
    // prefix.
    if (record == 0xFF15 || record == 0xFF16) {
        length = kKeyRecordBytes;
        ok = diagnostics::readOk(app_.card, app_.card.ReadRID(record, buffer.data(), length));
    } else {
        // For other records, a two-byte little-endian length is read first and then the whole
        // record, retried up to kTries times until the full read succeeds.
        for (int attempt = 0; attempt < kTries && !ok; ++attempt) {
            buffer.fill(0);
            if (!diagnostics::readOk(app_.card, app_.card.ReadRID(record, buffer.data(), 2))) {
                continue;
            }
            // Clamped to 2..kBufferBytes so a bad prefix cannot overrun the buffer; prefix bytes
            // 0x10 0x00 read 16 bytes.
            length = std::clamp<int>(buffer[0] | buffer[1] << 8, 2, kBufferBytes);
            ok = diagnostics::readOk(app_.card, app_.card.ReadRID(record, buffer.data(), length));
        }
    }
    // After a failure, length keeps its last value, so the zeroed dump shows that many bytes.
    if (!ok) {
        buffer.fill(0);
        readFailed();
    }
    lines_ = diagnostics::hexDumpLines(
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)), 0,
        diagnostics::DumpForm::Record);
}

// ---- Modify windows ----------------------------------------------------------------------------

void CModifyDialog::onCommand(int id) {
    if (id == kRead) {
        read();
    } else if (id == kWrite) {
        write();
    } else {
        desktop::Dialog::onCommand(id);
        return;
    }
    // Read and Write both repaint so the current value field shows.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CModifyDialog::refused(const char* what) {
    app_.warn(
        fmt::format("{} failed: {}", what, diagnostics::readFailureReason(app_.card.LastError())));
}

// A refusal shows the warning box and leaves value as typed.
void CModifyDialog::read() {
    std::uint8_t bytes[2] = {0, 0};
    if (!diagnostics::readOk(app_.card, readWord(diagnostics::readHexField(address), bytes))) {
        refused("Read");
        return;
    }
    // The little-endian word is shown as four hex digits: bytes 0x34 0x12 give "1234".
    value = fmt::format("{:04X}", bytes[0] | bytes[1] << 8);
}

void CModifyDialog::write() {
    // Only the low 16 bits of the typed value are written: "12345" becomes 0x2345.
    const auto word = static_cast<std::uint16_t>(diagnostics::readHexField(value));
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word),
                                   static_cast<std::uint8_t>(word >> 8)};
    if (!diagnostics::readOk(app_.card, writeWord(diagnostics::readHexField(address), bytes))) {
        refused("Write");
        return;
    }
    // Reads back so value shows what the card holds after the write.
    read();
}

int CMemoryModifyDialog::readWord(std::uint64_t address, std::uint8_t (&bytes)[2]) {
    // A word whose two bytes run past 2^32 returns -1 without touching the card.
    if (address + 2 > kAuxAddressLimit) {
        return -1;
    }
    const int result = app_.card.ReadAuxRegBytes(static_cast<std::uint32_t>(address), bytes, 2);
    // Masked as in the dumps, so the editor shows the same bytes as the memory dump.
    diagnostics::maskKeyBytes(address, bytes);
    return result;
}

int CMemoryModifyDialog::writeWord(std::uint64_t address, const std::uint8_t (&bytes)[2]) {
    if (address + 2 > kAuxAddressLimit) {
        return -1;
    }
    return app_.card.WriteAuxRegBytes(static_cast<std::uint32_t>(address), bytes, 2);
}

int CRegisterModifyDialog::readWord(std::uint64_t address, std::uint8_t (&bytes)[2]) {
    // Register addresses are 16-bit; a larger one returns -1 without a card call.
    if (address > 0xFFFF) {
        return -1;
    }
    return app_.card.ReadRegBytes(static_cast<std::uint16_t>(address), bytes, 2);
}

int CRegisterModifyDialog::writeWord(std::uint64_t address, const std::uint8_t (&bytes)[2]) {
    // The same 16-bit limit applies to writes.
    if (address > 0xFFFF) {
        return -1;
    }
    return app_.card.WriteRegBytes(static_cast<std::uint16_t>(address), bytes, 2);
}

// ---- The record writer -------------------------------------------------------------------------

void CWriteRidDialog::onCommand(int id) {
    if (id == kWriteRid) {
        writeRecord();
        if (window() != nullptr) {
            window()->invalidate();
        }
        return;
    }
    desktop::Dialog::onCommand(id);
}

void CWriteRidDialog::writeRecord() {
    // Each check up to the write sets status_ and stops before the card is touched.
    if (file.empty()) {
        status_ = "Please enter a valid RID Data file name!";
        return;
    }
    std::ifstream in(desktop::hostPath(file));
    if (!in) {
        status_ = fmt::format("ERROR: Cannot Open File \"{}\" for Input.", file);
        return;
    }
    status_ = "Writing RID Data...";
    // At most kRecordDataMaxChars characters are read, and the string is trimmed to gcount, so a
    // short file is not padded with zeros.
    std::string text(diagnostics::kRecordDataMaxChars, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::uint64_t number = diagnostics::readHexField(rid);
    const auto record = diagnostics::decodeRecordData(text);
    // An undecodable file and a record number above 0xFFFF give the same message.
    if (!record || number > 0xFFFF) {
        status_ = fmt::format("ERROR: Invalid RID Data in File \"{}\".", file);
        return;
    }
    if (!diagnostics::readOk(app_.card,
                             app_.card.WriteRID(static_cast<std::uint16_t>(number), record->data(),
                                                static_cast<int>(record->size())))) {
        status_ = "ERROR: RID Data write failed!";
        return;
    }
    status_ = "RID Data write complete...";
}

}  // namespace corvex::kestra
