// The register block's read and write switches, for word and byte accesses.
#include <fmt/format.h>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

// Reads a register without side effects. Data words are read without moving the transfer window,
// which lets byte reads use it. It returns 0xFFFF when the block is not decoding and for unknown
// offsets.
std::uint16_t Adapter::Impl::peek(std::uint32_t offset) const {
    if (!decodes()) {
        return 0xFFFF;
    }
    switch (offset) {
        case reg::kCommand:
            // The busy flag sits in the top bit, with the low 15 bits of the last command below
            // it.
            return static_cast<std::uint16_t>((s.commandBusy ? reg::kCommandBusy : 0) |
                                              (s.command & 0x7FFF));
        case reg::kParam0:
        case reg::kParam1:
        case reg::kParam2:
            // The index is (offset − base) / 2, so word registers two bytes apart map to
            // consecutive array entries.
            return s.param[(offset - reg::kParam0) / 2];
        case reg::kCommandStatus:
            return s.commandStatus;
        case reg::kResp0:
        case reg::kResp1:
        case reg::kResp2:
            return s.resp[(offset - reg::kResp0) / 2];
        case reg::kLinkStatus:
            return s.linkStatus;
        case reg::kReserved12:
        case reg::kReserved14:
        case reg::kSpare:
            return s.spare[(offset - reg::kReserved12) / 2];
        case reg::kSelect0:
        case reg::kSelect1:
            return s.bap[(offset - reg::kSelect0) / 2].select;
        case reg::kOffset0:
        case reg::kOffset1: {
            const Bap& b = s.bap[(offset - reg::kOffset0) / 2];
            // Status bits share the word with the offset, which is masked to its own field.
            return static_cast<std::uint16_t>(b.status | (b.offset & reg::kBapOffsetMask));
        }
        case reg::kRxFid:
            return s.rxFid;
        case reg::kTxAllocFid:
            return s.txAllocFid;
        case reg::kTxCompFid:
            return s.txCompFid;
        case reg::kReserved26:
            return s.reserved26;
        case reg::kSwSupport0:
        case reg::kSwSupport1:
        case reg::kSwSupport2:
        case reg::kSwSupport3:
            return s.swSupport[(offset - reg::kSwSupport0) / 2];
        case reg::kEvStat:
            return s.evStat;
        case reg::kIntEn:
            return s.intEn;
        case reg::kEvAck:
            return 0;  // write-only
        case reg::kData0:
        case reg::kData1: {
            const Bap& b = s.bap[(offset - reg::kData0) / 2];
            // bapTarget is non-const, hence the cast; the word is only read.
            auto* target = const_cast<Impl*>(this)->bapTarget(b.select);
            // An unpositioned window, a missing target, or a word running past the end (offset + 1
            // at or beyond the size) reads as 0xFFFF.
            if (!b.positioned || target == nullptr || std::size_t{b.offset} + 1 >= target->size()) {
                return 0xFFFF;
            }
            return loadLe16(*target, b.offset);
        }
        case reg::kAuxPage:
            return s.auxPage;
        case reg::kAuxOffset:
            return s.auxOffset;
        case reg::kAuxData: {
            const std::uint32_t a = auxAddress();
            // Pages at or above kAuxPages read as 0xFFFF.
            return s.auxPage < reg::kAuxPages ? loadLe16(s.aux, a) : 0xFFFF;
        }
        default:
            return 0xFFFF;
    }
}

std::uint16_t Adapter::Impl::read16(std::uint32_t offset) {
    if (!decodes()) {
        return 0xFFFF;
    }
    // Only the two data windows and the aux data port go through their access routines; every
    // other register reads through peek.
    switch (offset) {
        case reg::kData0:
        case reg::kData1:
            return bapRead((offset - reg::kData0) / 2);
        case reg::kAuxData:
            return auxRead();
        default:
            // These checks apply only to registers reached through peek; the data and aux paths
            // above skip them.
            if (offset % 2 != 0 || offset >= reg::kBlockBytes) {
                log(fmt::format("16-bit read at unaligned offset 0x{:02X} ignored", offset));
                return 0xFFFF;
            }
            return peek(offset);
    }
}

void Adapter::Impl::write16(std::uint32_t offset, std::uint16_t value) {
    if (!decodes()) {
        return;
    }
    switch (offset) {
        case reg::kCommand:
            commandWritten(value);
            break;
        case reg::kParam0:
        case reg::kParam1:
        case reg::kParam2:
            s.param[(offset - reg::kParam0) / 2] = value;
            break;
        case reg::kReserved12:
        case reg::kReserved14:
        case reg::kSpare:
            s.spare[(offset - reg::kReserved12) / 2] = value;
            break;
        case reg::kReserved26:
            s.reserved26 = value;
            break;
        case reg::kSelect0:
        case reg::kSelect1:
            s.bap[(offset - reg::kSelect0) / 2].select = value;
            break;
        case reg::kOffset0:
        case reg::kOffset1: {
            const std::size_t path = (offset - reg::kOffset0) / 2;
            s.bap[path].offset = value;
            // Writing an offset starts a seek on that path.
            startSeek(path);
            break;
        }
        case reg::kSwSupport0:
            s.swSupport[0] = value;
            // In boot-loader mode, each word written here is also passed on as a character.
            if (s.mode == Mode::BootLoader) {
                bootCharacter(value);
            }
            break;
        case reg::kSwSupport1:
        case reg::kSwSupport2:
        case reg::kSwSupport3:
            s.swSupport[(offset - reg::kSwSupport0) / 2] = value;
            break;
        case reg::kIntEn:
            s.intEn = value;
            break;
        case reg::kEvAck:
            ackEvents(value);
            break;
        case reg::kData0:
        case reg::kData1:
            bapWrite((offset - reg::kData0) / 2, value);
            break;
        case reg::kAuxPage:
            s.auxPage = value;
            break;
        case reg::kAuxOffset:
            // Bits outside the page mask are logged and then dropped.
            if ((value & ~reg::kAuxOffsetMask) != 0) {
                log(fmt::format("AuxOffset 0x{:04X} outside a page; kept as 0x{:02X}", value,
                                value & reg::kAuxOffsetMask));
            }
            s.auxOffset = value & reg::kAuxOffsetMask;
            break;
        case reg::kAuxData:
            auxWrite(value);
            break;
        case reg::kCommandStatus:
        case reg::kResp0:
        case reg::kResp1:
        case reg::kResp2:
        case reg::kLinkStatus:
        case reg::kRxFid:
        case reg::kTxAllocFid:
        case reg::kTxCompFid:
        case reg::kEvStat:
            log(fmt::format("write 0x{:04X} to read-only register 0x{:02X} ignored", value,
                            offset));
            break;
        default:
            log(fmt::format("16-bit write 0x{:04X} at offset 0x{:02X} ignored", value, offset));
            break;
    }
    // This runs after every decoded word write, so changes to interrupt enable or acknowledged
    // events reach the line at once.
    updateIrq();
}

std::uint8_t Adapter::Impl::read8(std::uint32_t offset) {
    if (!decodes() || offset >= reg::kBlockBytes) {
        return 0xFF;
    }
    // Byte reads see the register without moving data through a window.
    const std::uint16_t word = peek(offset & ~1u);
    // Little-endian: an odd offset gives the high byte, so offset 5 returns the top half of the
    // word at 4.
    return static_cast<std::uint8_t>((offset & 1) != 0 ? word >> 8 : word & 0xFF);
}

void Adapter::Impl::write8(std::uint32_t offset, std::uint8_t value) {
    if (!decodes() || offset >= reg::kBlockBytes) {
        return;
    }
    const std::uint32_t aligned = offset & ~1u;
    // Replaces one half of the word: the high byte for odd offsets, the low byte for even ones.
    auto merge = [&](std::uint16_t& word) {
        word = (offset & 1) != 0 ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
                                 : static_cast<std::uint16_t>((word & 0xFF00) | value);
    };
    // Only latch-like registers take byte writes. Byte writes to the command, offset, data,
    // acknowledge, aux offset and aux data registers fall through to the log.
    switch (aligned) {
        case reg::kParam0:
        case reg::kParam1:
        case reg::kParam2:
            merge(s.param[(aligned - reg::kParam0) / 2]);
            break;
        case reg::kReserved12:
        case reg::kReserved14:
        case reg::kSpare:
            merge(s.spare[(aligned - reg::kReserved12) / 2]);
            break;
        case reg::kReserved26:
            merge(s.reserved26);
            break;
        case reg::kSelect0:
        case reg::kSelect1:
            merge(s.bap[(aligned - reg::kSelect0) / 2].select);
            break;
        case reg::kSwSupport0:
        case reg::kSwSupport1:
        case reg::kSwSupport2:
        case reg::kSwSupport3:
            // Mailbox characters travel as words; a byte only changes the latch.
            merge(s.swSupport[(aligned - reg::kSwSupport0) / 2]);
            break;
        case reg::kIntEn:
            merge(s.intEn);
            // Only a byte write to interrupt enable updates the line.
            updateIrq();
            break;
        case reg::kAuxPage:
            merge(s.auxPage);
            break;
        default:
            log(fmt::format("8-bit write 0x{:02X} at offset 0x{:02X} ignored", value, offset));
            break;
    }
}

}  // namespace corvex::sim
