/*
 * Implements driver-style register procedures on top of r16/w16 and the bounded poll in waitFor,
 * which stalls the virtual clock between checks. The procedures build on each other: command uses
 * waitFor, record and buffer transfers use command plus bapSet, and flash uses putChar, getChar
 * and segmentReady. Data transfers pack bytes into little-endian words, low byte first. Each
 * procedure gives up with nullopt or false at the first step that times out or reports an error,
 * and leaves the adapter wherever it stopped.
 */
#include "sim/adapter/testing/register_host.h"

#include "contract/byte_order.h"
#include "contract/firmware_image.h"

namespace corvex::sim::testing {

using namespace reg;

// The condition is checked before any stall, so it gets budgetUs / stepUs + 1 checks. For example,
// budget 100 with step 10 checks at 0, 10, ..., 100, eleven times in all.
bool RegisterHost::waitFor(const std::function<bool()>& cond, Micros budgetUs, Micros stepUs) {
    for (Micros waited = 0;; waited += stepUs) {
        if (cond()) {
            return true;
        }
        if (waited >= budgetUs) {
            return false;
        }
        clock_.stall(static_cast<std::uint32_t>(stepUs));
    }
}

RegisterHost::Probe RegisterHost::probe() {
    if (resources_.bus == BusType::Pci) {
        const std::uint16_t control = machine_.read16(resources_.bridgeBase + kBridgeControl);
        machine_.write16(resources_.bridgeBase + kBridgeControl,
                         static_cast<std::uint16_t>(control | kBridgeEnable));
        machine_.write8(resources_.attributeBase + kAttrCor, 0x45);
    }
    w8(0x06, 0x00);
    w8(0x07, 0x20);
    if (resources_.bus == BusType::Pci) {
        machine_.write8(resources_.secondIoBase + 7, 0x20);
    }
    for (std::uint16_t pattern : {0x0000, 0xAA55, 0x55AA}) {
        w16(kParam0, pattern);
        if (r16(kParam0) != pattern) {
            return Probe::NotFound;
        }
    }
    w16(kAuxPage, 0);
    w16(kAuxOffset, 0);
    // Reads the auxiliary data twice in a row. The first word must be zero and the second must
    // match the signature in its upper twelve bits.
    if (r16(kAuxData) != 0x0000 || (r16(kAuxData) & 0xFFF0) != 0x55A0) {
        return Probe::NotFound;
    }
    w16(kSwSupport0, 0);
    w16(kSwSupport1, 0);
    w16(kCommand, kCmdNoop);
    bool bootLoader = false;
    // While the no-op stays busy, polls every 1 ms for up to 4000 rounds, about 4 s. A boot loader
    // shows its signature in SwSupport1 instead of completing the command.
    for (int i = 0; i < 4000 && (r16(kCommand) & kCommandBusy) != 0; ++i) {
        if ((r16(kSwSupport1) & 0xFF) == 0x33) {
            bootLoader = true;
            break;
        }
        clock_.stall(1000);
    }
    bool completed = false;
    if (!bootLoader) {
        completed = waitFor([this] { return (r16(kEvStat) & kEvCmd) != 0; }, 4'000'000, 1000);
    }
    // The completion event is acknowledged on every path, so a stale event cannot satisfy the next
    // command's wait.
    w16(kEvAck, kEvCmd);
    if (bootLoader) {
        return Probe::BootLoader;
    }
    return completed ? Probe::Firmware : Probe::NotFound;
}

std::optional<std::uint16_t> RegisterHost::command(std::uint16_t code,
                                                   std::optional<std::uint16_t> param,
                                                   Micros budgetUs) {
    if (!waitFor([this] { return (r16(kCommand) & kCommandBusy) == 0; }, 100'000)) {
        return std::nullopt;
    }
    // Clears any old completion before issuing, so the wait below sees only this command's event.
    w16(kEvAck, kEvCmd);
    if (param) {
        w16(kParam0, *param);
    }
    w16(kCommand, code);
    if (!waitFor([this] { return (r16(kEvStat) & kEvCmd) != 0; }, budgetUs)) {
        return std::nullopt;
    }
    w16(kEvAck, kEvCmd);
    return r16(kCommandStatus);
}

bool RegisterHost::bapSet(int path, std::uint16_t id, std::uint16_t offset) {
    const std::uint32_t select = path == 0 ? kSelect0 : kSelect1;
    w16(select, id);
    // The offset register sits four bytes past the select register and doubles as the status word.
    // It is polled here every 25 µs for up to 1000 µs.
    w16(select + 4, offset);
    std::uint16_t status = 0;
    const bool settled = waitFor(
        [&] {
            status = r16(select + 4);
            return (status & kBapBusy) == 0;
        },
        1000, 25);
    return settled && (status & kBapError) == 0 && (status & kBapDone) != 0;
}

std::optional<std::vector<std::uint8_t>> RegisterHost::readRecord(std::uint16_t rid,
                                                                  std::size_t length) {
    const auto status = command(kCmdRecordRead, rid);
    if (!status || (*status & 0x7F00) != 0 || !bapSet(1, rid, 0)) {
        return std::nullopt;
    }
    // Odd lengths round up to whole words and the extra byte is trimmed. For example, length 5
    // reads 3 words, unpacks 6 bytes and keeps 5.
    std::vector<std::uint16_t> words((length + 1) / 2);
    machine_.readString16(resources_.ioBase + kData1, words.data(), words.size());
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t w : words) {
        appendLe16(bytes, w);
    }
    bytes.resize(length);
    return bytes;
}

std::optional<std::uint16_t> RegisterHost::writeRecord(std::uint16_t rid,
                                                       const std::vector<std::uint8_t>& bytes) {
    // A record write starts with a read command for rid. The commit below passes no parameter, and
    // this host does not rewrite Param0 in between, so Param0 still holds rid.
    const auto status = command(kCmdRecordRead, rid);
    if (!status || !bapSet(1, rid, 0)) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> words((bytes.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        words[i / 2] |= static_cast<std::uint16_t>(bytes[i] << (i % 2 == 0 ? 0 : 8));
    }
    machine_.writeString16(resources_.ioBase + kData1, words.data(), words.size());
    return command(kCmdRecordWrite, std::nullopt);
}

std::optional<std::uint16_t> RegisterHost::allocate() {
    const auto status = command(kCmdAllocate, 0x0836);
    if (!status || (*status & 0x7F3F) != kCmdAllocate) {
        return std::nullopt;
    }
    if (!waitFor([this] { return (r16(kEvStat) & kEvAlloc) != 0; }, 1'000'000, 1000)) {
        return std::nullopt;
    }
    const std::uint16_t fid = r16(kTxAllocFid);
    if (!bapSet(1, fid, 0)) {
        return std::nullopt;
    }
    // Writes a 27-word header, which is 54 bytes or 0x36, zero except word 4; transmit later
    // starts its data at exactly that offset. The allocation event is acknowledged only once the
    // header is written.
    for (int i = 0; i < 27; ++i) {
        w16(kData1, i == 4 ? 0x0026 : 0);
    }
    w16(kEvAck, kEvAlloc);
    return fid;
}

std::optional<std::uint16_t> RegisterHost::transmit(std::uint16_t fid,
                                                    const std::vector<std::uint8_t>& frame) {
    if (!bapSet(1, fid, 0x36)) {
        return std::nullopt;
    }
    // The length word counts the frame minus its two 6-byte addresses. For example, a 114-byte
    // frame with a 100-byte payload writes 102.
    w16(kData1, static_cast<std::uint16_t>(frame.size() - 12));
    std::vector<std::uint16_t> words((frame.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        words[i / 2] |= static_cast<std::uint16_t>(frame[i] << (i % 2 == 0 ? 0 : 8));
    }
    machine_.writeString16(resources_.ioBase + kData1, words.data(), words.size());
    return command(kCmdTransmit, fid);
}

std::optional<std::vector<std::uint8_t>> RegisterHost::receive() {
    const std::uint16_t fid = r16(kRxFid);
    if (!bapSet(0, fid, 0x34)) {
        return std::nullopt;
    }
    // The first word at 0x34 is skipped. The second is the length word that transmit writes, so
    // subtracting 2 gives the payload: 102 becomes 100, and 14 + 100 bytes are read as 57 words.
    r16(kData0);
    const std::uint16_t length = static_cast<std::uint16_t>(r16(kData0) - 2);
    std::vector<std::uint16_t> words((14 + length + 1) / 2);
    machine_.readString16(resources_.ioBase + kData0, words.data(), words.size());
    std::vector<std::uint8_t> frame;
    for (std::uint16_t w : words) {
        appendLe16(frame, w);
    }
    frame.resize(14 + std::size_t{length});
    return frame;
}

bool RegisterHost::putChar(std::uint8_t c, Micros budgetUs) {
    const auto value = static_cast<std::uint16_t>(0x8000 | c);
    w16(kSwSupport0, value);
    // A character is sent with bit 15 set and counts as accepted once SwSupport1 echoes the same
    // word. SwSupport1 is cleared whether or not the echo came.
    const bool echoed = waitFor([&] { return r16(kSwSupport1) == value; }, budgetUs, 50);
    w16(kSwSupport1, 0);
    return echoed;
}

bool RegisterHost::getChar(std::uint8_t c, Micros budgetUs) {
    for (Micros waited = 0;;) {
        const std::uint16_t v = r16(kSwSupport1);
        // Only time spent with no character pending counts against the budget. Characters that
        // arrive are handled without advancing waited.
        if ((v & 0x8000) == 0) {
            if (waited >= budgetUs) {
                return false;
            }
            clock_.stall(50);
            waited += 50;
            continue;
        }
        const std::uint8_t got = v & 0xFF;
        if (got == c) {
            w16(kSwSupport1, 0);
            return true;
        }
        // These codes, or an all-ones read, end the wait at once and are left in SwSupport1. Any
        // other character is consumed and the wait continues.
        if (got == 0x81 || got == 0x82 || got == 0x83 || got == 0x1A || v == 0xFFFF) {
            return false;
        }
        w16(kSwSupport1, 0);
    }
}

bool RegisterHost::segmentReady() {
    std::uint16_t v = 0;
    for (int i = 0; i < 1000; ++i) {
        v = r16(kSwSupport1);
        if ((v & 0x8000) != 0) {
            break;
        }
        clock_.stall(1000);
    }
    w16(kSwSupport1, 0);
    // Polls up to 1000 times with 1 ms stalls. Ready means exactly 0x801B, which is bit 15 plus
    // the 0x1B that flash also waits for after the erase.
    return v == 0x801B;
}

bool RegisterHost::flash(const std::vector<std::uint8_t>& image, int* failedStep) {
    auto fail = [failedStep](int step) {
        if (failedStep != nullptr) {
            *failedStep = step;
        }
        return false;
    };
    // 1: reset, 2: enter the boot loader, 3: not busy, 4: prompt.
    w16(kCommand, kCmdDisable);
    clock_.stall(1000);
    w16(kCommand, kCmdReset);
    clock_.sleep(3000);
    // The three SwSupport writes followed by a no-op put the adapter in its boot loader; the tests
    // check inBootLoader after the same sequence.
    w16(kSwSupport0, 0x7E7E);
    w16(kSwSupport1, 0x7E7E);
    w16(kSwSupport0, 0x7E7E);
    w16(kCommand, kCmdNoop);
    clock_.sleep(500);
    if (!waitFor([this] { return (r16(kCommand) & kCommandBusy) == 0; }, 100'000)) {
        return fail(3);
    }
    if (!getChar('*')) {
        return fail(4);
    }
    if (!putChar('L')) {
        return fail(5);
    }
    // The sleep after the carriage return runs even when the echo failed, before step 6 is
    // reported.
    const bool returned = putChar(0x0D);
    clock_.sleep(7000);
    if (!returned) {
        return fail(6);
    }
    if (!getChar(0x1B)) {
        return fail(7);
    }
    // Blocks go in segments of 32. Each segment restarts the auxiliary page and offset, and each
    // segment after the first waits for segmentReady. Each block sends 512 words read
    // little-endian from the image at block * kBlockBytes.
    for (std::size_t block = 0; block < fw::kBlocks; ++block) {
        if (block % 32 == 0) {
            if (block != 0 && !segmentReady()) {
                return fail(8);
            }
            w16(kAuxPage, 0x0100);
            w16(kAuxOffset, 0);
        }
        std::vector<std::uint16_t> words(512);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::size_t at = block * fw::kBlockBytes + 2 * i;
            words[i] = loadLe16(image, at);
        }
        machine_.writeString16(resources_.ioBase + kAuxData, words.data(), words.size());
        if (block % 32 == 31) {
            w16(kSwSupport0, 0x8000);
        }
        clock_.sleep(10);
    }
    clock_.sleep(2000);
    if (!getChar('*')) {
        return fail(9);
    }
    if (!putChar('g')) {
        return fail(10);
    }
    if (!putChar(0x0D)) {
        return fail(11);
    }
    return true;
}

std::vector<std::uint8_t> ethernetFrame(const MacAddress& to, const MacAddress& from,
                                        std::size_t payload, std::uint8_t fill) {
    std::vector<std::uint8_t> frame(14 + payload, fill);
    std::copy(to.begin(), to.end(), frame.begin());
    std::copy(from.begin(), from.end(), frame.begin() + 6);
    // Type 0x0800 is the IPv4 EtherType. The rest of the frame is payload filled with the fill
    // byte.
    frame[12] = 0x08;
    frame[13] = 0x00;
    return frame;
}

}  // namespace corvex::sim::testing
