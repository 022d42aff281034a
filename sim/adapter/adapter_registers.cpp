// The adapter's host interface: the register read and write switches, the
// interrupt line, the buffer access paths, the auxiliary memory window, the
// PC Card attribute memory, the PCI bridge window and configuration space.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

std::uint16_t load16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void store16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Data window blocks: the buffer holds words as little-endian byte pairs.
void loadWords(const std::uint8_t* bytes, std::uint16_t* words, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words, bytes, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }
}

void storeWords(const std::uint16_t* words, std::uint8_t* bytes, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, words, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
    }
}

// How many of `count` words from byte `offset` on lie wholly inside the
// buffer (none without one).
std::size_t wordsInside(const std::vector<std::uint8_t>* buffer, std::size_t offset,
                        std::size_t count) {
    if (buffer == nullptr || offset >= buffer->size()) {
        return 0;
    }
    return std::min(count, (buffer->size() - offset) / 2);
}

// The offset after `count` words: it moves by 2 per word and stops once it
// reaches 0xFFFE, where one more word would wrap it.
std::uint16_t advancedOffset(std::uint16_t offset, std::size_t count) {
    const std::size_t room = offset >= 0xFFFE ? 0 : (0xFFFEu - offset + 1) / 2;
    return static_cast<std::uint16_t>(offset + 2 * std::min(count, room));
}

// The PCI base address registers: what each decodes.
struct BarInfo {
    std::uint32_t offset;
    std::uint32_t size;
    bool io;
};
constexpr std::array<BarInfo, 5> kBars{{
    {0x10, reg::kBridgeBytes, false},      // bridge register window
    {0x14, reg::kSecondBlockBytes, true},  // bridge registers in I/O space
    {0x18, reg::kBlockBytes, true},        // the adapter's register block
    {0x1C, reg::kAttributeBytes, false},   // common memory
    {0x20, reg::kAttributeBytes, false},   // attribute memory
}};
constexpr std::uint32_t kPciCommand = 0x04;
constexpr std::uint8_t kPciIoEnable = 0x01;
constexpr std::uint8_t kPciMemoryEnable = 0x02;
constexpr std::uint32_t kPciInterruptLine = 0x3C;

}  // namespace

// ---- Decoding and the interrupt line ---------------------------------------------

bool Adapter::Impl::decodes() const {
    if (!s.present) {
        return false;
    }
    if (resources.attributeBase != 0 && (s.attribute[reg::kAttrCor] & reg::kCorSoftReset) != 0) {
        return false;  // held in reset through the Configuration Option Register
    }
    if (resources.bus != BusType::Pci) {
        return true;  // PC Card and ISA boards answer from power-on
    }
    // On PCI the bridge passes I/O cycles to the card only once it is enabled
    // and the card function is configured.
    const std::uint16_t bridgeControl = static_cast<std::uint16_t>(
        s.bridge[reg::kBridgeControl] | (s.bridge[reg::kBridgeControl + 1] << 8));
    return (s.pciConfig[kPciCommand] & kPciIoEnable) != 0 &&
           (bridgeControl & reg::kBridgeEnable) != 0 &&
           (s.attribute[reg::kAttrCor] & reg::kCorIndexMask) != 0;
}

void Adapter::Impl::updateIrq() {
    if (irqClaim == Machine::kNoClaim) {
        return;
    }
    machine.setIrq(irqClaim, s.present && (s.evStat & s.intEn) != 0);
}

void Adapter::Impl::raise(std::uint16_t bits) {
    s.evStat |= bits;
    updateIrq();
}

void Adapter::Impl::ackEvents(std::uint16_t bits) {
    if ((bits & reg::kEvClearBusy) != 0) {
        clearBusy();
    }
    if ((bits & reg::kEvWake) != 0) {
        // Two wake requests in a row wake the adapter, which says so with the
        // awake event. The adapter never sleeps, so it answers at once.
        if (++s.wakeWrites >= 2) {
            s.wakeWrites = 0;
            if (!fault(Fault::WakeIgnored)) {
                timers.after(100, [this] { raise(reg::kEvAwake); });
            }
        }
    } else {
        s.wakeWrites = 0;
    }
    const std::uint16_t acknowledged = bits & s.evStat;
    s.evStat = static_cast<std::uint16_t>(s.evStat & ~bits);
    if ((acknowledged & reg::kEvRx) != 0 && s.rxPresented) {
        // The host is done with the frame: its buffer returns to the ring.
        s.rxBusy[*s.rxPresented] = false;
        s.rxPresented.reset();
        timers.after(10, [this] { presentRx(); });
    }
    if ((acknowledged & (reg::kEvTx | reg::kEvTxExc)) != 0) {
        timers.after(10, [this] { presentTxCompletion(); });
    }
}

// ---- Register switches ----------------------------------------------------------------

std::uint16_t Adapter::Impl::peek(std::uint32_t offset) const {
    if (!decodes()) {
        return 0xFFFF;
    }
    switch (offset) {
        case reg::kCommand:
            return static_cast<std::uint16_t>((s.commandBusy ? reg::kCommandBusy : 0) |
                                              (s.command & 0x7FFF));
        case reg::kParam0:
        case reg::kParam1:
        case reg::kParam2:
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
            auto* target = const_cast<Impl*>(this)->bapTarget(b.select);
            if (!b.positioned || target == nullptr || std::size_t{b.offset} + 1 >= target->size()) {
                return 0xFFFF;
            }
            return load16(*target, b.offset);
        }
        case reg::kAuxPage:
            return s.auxPage;
        case reg::kAuxOffset:
            return s.auxOffset;
        case reg::kAuxData: {
            const std::uint32_t a = auxAddress();
            return s.auxPage < reg::kAuxPages ? load16(s.aux, a) : 0xFFFF;
        }
        default:
            return 0xFFFF;
    }
}

std::uint16_t Adapter::Impl::read16(std::uint32_t offset) {
    if (!decodes()) {
        return 0xFFFF;
    }
    switch (offset) {
        case reg::kData0:
        case reg::kData1:
            return bapRead((offset - reg::kData0) / 2);
        case reg::kAuxData:
            return auxRead();
        default:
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
            startSeek(path);
            break;
        }
        case reg::kSwSupport0:
            s.swSupport[0] = value;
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
    updateIrq();
}

std::uint8_t Adapter::Impl::read8(std::uint32_t offset) {
    if (!decodes() || offset >= reg::kBlockBytes) {
        return 0xFF;
    }
    // Byte reads see the register without moving data through a window.
    const std::uint16_t word = peek(offset & ~1u);
    return static_cast<std::uint8_t>((offset & 1) != 0 ? word >> 8 : word & 0xFF);
}

void Adapter::Impl::write8(std::uint32_t offset, std::uint8_t value) {
    if (!decodes() || offset >= reg::kBlockBytes) {
        return;
    }
    const std::uint32_t aligned = offset & ~1u;
    auto merge = [&](std::uint16_t& word) {
        word = (offset & 1) != 0 ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
                                 : static_cast<std::uint16_t>((word & 0xFF00) | value);
    };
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

void Adapter::Impl::readString(std::uint32_t offset, std::uint16_t* words, std::size_t count) {
    if (!decodes()) {
        std::fill_n(words, count, std::uint16_t{0xFFFF});
        return;
    }
    if (offset != reg::kData0 && offset != reg::kData1) {
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = read16(offset);
        }
        return;
    }
    // A block through a data window moves as one copy: the words that lie
    // wholly inside the buffer come from it, any beyond its end read all
    // ones, and the offset advances as it would word by word.
    Bap& b = s.bap[(offset - reg::kData0) / 2];
    std::vector<std::uint8_t>* target = b.positioned ? bapTarget(b.select) : nullptr;
    const std::size_t inside = wordsInside(target, b.offset, count);
    if (inside != 0) {
        loadWords(target->data() + b.offset, words, inside);
    }
    std::fill(words + inside, words + count, std::uint16_t{0xFFFF});
    b.offset = advancedOffset(b.offset, count);
}

void Adapter::Impl::writeString(std::uint32_t offset, const std::uint16_t* words,
                                std::size_t count) {
    if (!decodes()) {
        return;
    }
    if (offset != reg::kData0 && offset != reg::kData1) {
        for (std::size_t i = 0; i < count; ++i) {
            write16(offset, words[i]);
        }
        return;
    }
    Bap& b = s.bap[(offset - reg::kData0) / 2];
    std::vector<std::uint8_t>* target = b.positioned ? bapTarget(b.select) : nullptr;
    const std::size_t inside = wordsInside(target, b.offset, count);
    if (inside != 0) {
        storeWords(words, target->data() + b.offset, inside);
    }
    const std::uint16_t select = b.select;
    b.offset = advancedOffset(b.offset, count);
    if (const std::size_t dropped = count - inside; dropped != 0) {
        log(fmt::format("{} words written through BAP {} beyond its buffer 0x{:04X} dropped",
                        dropped, (offset - reg::kData0) / 2, select));
    }
}

// ---- Buffer access paths ----------------------------------------------------------------

std::vector<std::uint8_t>* Adapter::Impl::bapTarget(std::uint16_t id) {
    if (s.mode != Mode::Firmware) {
        return nullptr;
    }
    if (auto it = s.tx.find(id); it != s.tx.end()) {
        return &it->second.bytes;
    }
    if (id >= kFirstRxFid && (id - kFirstRxFid) % kFidStride == 0) {
        const std::size_t index = (id - kFirstRxFid) / kFidStride;
        if (index < kReceiveBuffers && s.rxBusy[index]) {
            return &s.rx[index];
        }
    }
    if (auto it = s.rid.find(id); it != s.rid.end()) {
        return &it->second;
    }
    return nullptr;
}

void Adapter::Impl::startSeek(std::size_t path) {
    Bap& b = s.bap[path];
    b.positioned = false;
    b.status = reg::kBapBusy;
    if (b.seek != Clock::kNoTimer) {
        timers.cancel(b.seek);
    }
    b.seek = timers.after(kBapSeekUs, [this, path] {
        Bap& p = s.bap[path];
        p.seek = Clock::kNoTimer;
        const auto* target = bapTarget(p.select);
        p.positioned = target != nullptr && (p.offset & ~reg::kBapOffsetMask) == 0 &&
                       p.offset < target->size();
        p.status = p.positioned ? reg::kBapDone : reg::kBapError;
        if (fault(Fault::BapStuckBusy, path)) {
            p.status = reg::kBapBusy;
        } else if (fault(Fault::BapError, path)) {
            p.status = reg::kBapError;
        } else if (fault(Fault::BapNeverDone, path)) {
            p.status = 0;
        }
    });
}

std::uint16_t Adapter::Impl::bapRead(std::size_t path) {
    std::uint16_t word = 0;
    readString(path == 0 ? reg::kData0 : reg::kData1, &word, 1);
    return word;
}

void Adapter::Impl::bapWrite(std::size_t path, std::uint16_t value) {
    writeString(path == 0 ? reg::kData0 : reg::kData1, &value, 1);
}

// ---- Auxiliary memory window -------------------------------------------------------------

std::uint32_t Adapter::Impl::auxAddress() const {
    return std::uint32_t{s.auxPage} * reg::kAuxPageBytes + (s.auxOffset & reg::kAuxOffsetMask);
}

void Adapter::Impl::auxAdvance() {
    // The offset runs through the page and carries into the page number, so
    // one page set streams any length.
    s.auxOffset = static_cast<std::uint16_t>(s.auxOffset + 2);
    if (s.auxOffset >= reg::kAuxPageBytes) {
        s.auxOffset = 0;
        if (s.auxPage < 0xFFFF) {
            ++s.auxPage;
        }
    }
}

std::uint16_t Adapter::Impl::auxRead() {
    const std::uint16_t value =
        s.auxPage < reg::kAuxPages ? load16(s.aux, auxAddress()) : std::uint16_t{0xFFFF};
    auxAdvance();
    return value;
}

void Adapter::Impl::auxWrite(std::uint16_t value) {
    const std::uint32_t address = auxAddress();
    if (s.auxPage >= reg::kAuxPages) {
        log(fmt::format("auxiliary write beyond memory (page 0x{:04X}) ignored", s.auxPage));
    } else if (address < kAuxBootBlockEnd) {
        log(fmt::format("auxiliary write to boot block data at 0x{:05X} ignored", address));
    } else {
        store16(s.aux, address, value);
    }
    auxAdvance();
}

void Adapter::Impl::buildAux() {
    std::fill(s.aux.begin(), s.aux.end(), std::uint8_t{0});
    store16(s.aux, kAuxSignature, 0x0000);
    store16(s.aux, kAuxSignature + 2,
            static_cast<std::uint16_t>(0x55A0 | (profile.hardwareRevision & 0x0F)));
    s.aux[kAuxProcessorType] = static_cast<std::uint8_t>(profile.processorType);
    // Boot block identification: "BB", the version word, then the version
    // text one character in every second byte from byte 10.
    s.aux[kAuxBootText] = 'B';
    s.aux[kAuxBootText + 1] = 'B';
    store16(s.aux, kAuxBootText + 2, profile.bootBlockVersion);
    for (std::size_t i = 0; i < profile.bootBlockText.size(); ++i) {
        s.aux[kAuxBootText + 10 + 2 * i] = static_cast<std::uint8_t>(profile.bootBlockText[i]);
    }
    writeKeyArea();
}

void Adapter::Impl::writeKeyArea() {
    // The firmware keeps the keys in use at 0x400-0x5FF: one 64-byte slot per
    // key, a marker and the key length in even bytes, the key itself in the
    // odd bytes. This is why the programs blank the odd bytes of this range
    // in every dump.
    std::fill(s.aux.begin() + kAuxKeyArea, s.aux.begin() + kAuxKeyAreaEnd, std::uint8_t{0});
    for (std::size_t slot = 0; slot < kKeySlots; ++slot) {
        const WepKey k = effectiveKey(slot);
        const std::uint32_t base = kAuxKeyArea + static_cast<std::uint32_t>(slot) * 0x40;
        if (k.length == 0) {
            continue;
        }
        s.aux[base] = 0xA5;
        s.aux[base + 2] = k.length;
        for (std::size_t i = 0; i < k.length && i < k.bytes.size(); ++i) {
            s.aux[base + 1 + 2 * i] = k.bytes[i];
        }
    }
    s.aux[kAuxKeyArea + kKeySlots * 0x40] = static_cast<std::uint8_t>(transmitKey());
}

// ---- PC Card attribute memory -------------------------------------------------------------

void Adapter::Impl::buildAttributeMemory() {
    s.attribute.fill(0xFF);
    // Card information structure, one byte in every even address.
    std::vector<std::uint8_t> cis;
    auto tuple = [&cis](std::uint8_t code, const std::vector<std::uint8_t>& body) {
        cis.push_back(code);
        cis.push_back(static_cast<std::uint8_t>(body.size()));
        cis.insert(cis.end(), body.begin(), body.end());
    };
    tuple(0x01, {0x00, 0x00, 0xFF});             // CISTPL_DEVICE: none
    std::vector<std::uint8_t> vers{0x04, 0x01};  // CISTPL_VERS_1
    for (const std::string& text :
         {profile.manufacturer, std::string("WL2250"), std::string("802.11b DS")}) {
        vers.insert(vers.end(), text.begin(), text.end());
        vers.push_back(0);
    }
    vers.push_back(0xFF);
    tuple(0x15, vers);
    tuple(0x20, {static_cast<std::uint8_t>(reg::kPciVendor & 0xFF),  // CISTPL_MANFID
                 static_cast<std::uint8_t>(reg::kPciVendor >> 8),
                 static_cast<std::uint8_t>(reg::kPciDevice & 0xFF),
                 static_cast<std::uint8_t>(reg::kPciDevice >> 8)});
    tuple(0x21, {0x06, 0x00});  // CISTPL_FUNCID: network
    // CISTPL_CONFIG: 2-byte register base 0x3E0, last index 5, COR/CCSR/PRR present.
    tuple(0x1A, {0x01, 0x05, static_cast<std::uint8_t>(reg::kAttrCor & 0xFF),
                 static_cast<std::uint8_t>(reg::kAttrCor >> 8), 0x07});
    // CISTPL_CFTABLE_ENTRY: index 5 (default), I/O interface, Vcc 5 V,
    // 16-bit I/O with 6 address lines, level interrupt on any line.
    tuple(0x1B, {0xC5, 0x01, 0x19, 0x01, 0x55, 0x46, 0x30, 0xFF, 0xFF});
    cis.push_back(0xFF);  // CISTPL_END
    for (std::size_t i = 0; i < cis.size() && 2 * i < reg::kAttrCor; ++i) {
        s.attribute[2 * i] = cis[i];
    }
    s.attribute[reg::kAttrCor] = 0x00;
    s.attribute[reg::kAttrCcsr] = 0x00;
    s.attribute[reg::kAttrPrr] = 0x00;
    s.attribute[reg::kAttrPrr + 2] = 0x00;  // socket and copy register
}

std::uint8_t Adapter::Impl::attributeRead(std::uint32_t offset) {
    if (!s.present || offset >= reg::kAttributeBytes) {
        return 0xFF;
    }
    if (resources.bus == BusType::Pci && (s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return 0xFF;
    }
    if (offset == reg::kAttrCcsr) {
        // Bit 1 shows the card's interrupt request.
        const bool pending = (s.evStat & s.intEn) != 0;
        return static_cast<std::uint8_t>((s.attribute[offset] & ~0x02) | (pending ? 0x02 : 0));
    }
    return s.attribute[offset];
}

void Adapter::Impl::attributeWrite(std::uint32_t offset, std::uint8_t value) {
    if (!s.present || offset >= reg::kAttributeBytes) {
        return;
    }
    if (resources.bus == BusType::Pci && (s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return;
    }
    switch (offset) {
        case reg::kAttrCor: {
            const std::uint8_t before = s.attribute[offset];
            s.attribute[offset] = value;
            const bool wasHeld = (before & reg::kCorSoftReset) != 0;
            const bool held = (value & reg::kCorSoftReset) != 0;
            if (!wasHeld && held) {
                // Soft reset: the card stops until the bit is cleared again.
                resetVolatile(false);
                s.attribute[offset] = value;
                s.booting = true;
                updateIrq();
            } else if (wasHeld && !held) {
                restartFirmware(std::nullopt);
            }
            break;
        }
        case reg::kAttrCcsr:
            s.attribute[offset] = static_cast<std::uint8_t>(value & ~0x02);
            break;
        case reg::kAttrPrr:
        case reg::kAttrPrr + 2:
            s.attribute[offset] = value;
            break;
        default:
            log(fmt::format("attribute memory write 0x{:02X} at 0x{:03X} ignored", value, offset));
            break;
    }
}

// ---- PCI bridge window and configuration space ---------------------------------------------

std::uint8_t Adapter::Impl::bridgeRead(std::uint32_t offset) {
    if (!s.present || offset >= reg::kBridgeBytes ||
        (s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return 0xFF;
    }
    return s.bridge[offset];
}

void Adapter::Impl::bridgeWrite(std::uint32_t offset, std::uint8_t value) {
    if (!s.present || offset >= reg::kBridgeBytes ||
        (s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return;
    }
    s.bridge[offset] = value;
}

std::uint8_t Adapter::Impl::SecondRange::ioRead8(std::uint32_t o) {
    if (!impl->s.present || o >= bytes.size() ||
        (impl->s.pciConfig[kPciCommand] & kPciIoEnable) == 0) {
        return 0xFF;
    }
    return bytes[o];
}

std::uint16_t Adapter::Impl::SecondRange::ioRead16(std::uint32_t o) {
    return static_cast<std::uint16_t>(ioRead8(o) | (ioRead8(o + 1) << 8));
}

void Adapter::Impl::SecondRange::ioWrite8(std::uint32_t o, std::uint8_t v) {
    if (!impl->s.present || o >= bytes.size() ||
        (impl->s.pciConfig[kPciCommand] & kPciIoEnable) == 0) {
        return;
    }
    bytes[o] = v;
}

void Adapter::Impl::SecondRange::ioWrite16(std::uint32_t o, std::uint16_t v) {
    ioWrite8(o, static_cast<std::uint8_t>(v & 0xFF));
    ioWrite8(o + 1, static_cast<std::uint8_t>(v >> 8));
}

std::uint8_t Adapter::Impl::CommonMemory::memRead8(std::uint32_t o) {
    if (!impl->s.present || o >= bytes.size() ||
        (impl->s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return 0xFF;
    }
    return bytes[o];
}

void Adapter::Impl::CommonMemory::memWrite8(std::uint32_t o, std::uint8_t v) {
    if (!impl->s.present || o >= bytes.size() ||
        (impl->s.pciConfig[kPciCommand] & kPciMemoryEnable) == 0) {
        return;
    }
    bytes[o] = v;
}

void Adapter::Impl::buildPciConfig() {
    auto& c = s.pciConfig;
    c.fill(0);
    auto put16 = [&c](std::size_t at, std::uint16_t v) {
        c[at] = static_cast<std::uint8_t>(v & 0xFF);
        c[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&c](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            c[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
        }
    };
    put16(0x00, reg::kPciVendor);
    put16(0x02, reg::kPciDevice);
    c[kPciCommand] = kPciIoEnable | kPciMemoryEnable;  // as the BIOS leaves it
    put16(0x06, 0x0280);                               // medium DEVSEL timing
    c[0x08] = reg::kPciRevision;
    c[0x0A] = 0x80;  // other network controller
    c[0x0B] = 0x02;
    put32(0x10, static_cast<std::uint32_t>(resources.bridgeBase));
    put32(0x14, resources.secondIoBase | 1u);
    put32(0x18, resources.ioBase | 1u);
    put32(0x1C, static_cast<std::uint32_t>(resources.commonMemoryBase));
    put32(0x20, static_cast<std::uint32_t>(resources.attributeBase));
    put16(0x2C, reg::kPciVendor);
    put16(0x2E, reg::kPciDevice);
    c[kPciInterruptLine] = static_cast<std::uint8_t>(resources.irq);
    c[0x3D] = 1;  // INTA#
}

std::uint8_t Adapter::Impl::pciRead(std::uint32_t offset) {
    if (!s.present || offset >= s.pciConfig.size()) {
        return 0xFF;
    }
    return s.pciConfig[offset];
}

void Adapter::Impl::pciWrite(std::uint32_t offset, std::uint8_t value) {
    if (!s.present || offset >= s.pciConfig.size()) {
        return;
    }
    if (offset == kPciCommand) {
        s.pciConfig[offset] = value & (kPciIoEnable | kPciMemoryEnable);
        return;
    }
    if (offset == kPciInterruptLine) {
        s.pciConfig[offset] = value;
        return;
    }
    for (const BarInfo& bar : kBars) {
        if (offset < bar.offset || offset >= bar.offset + 4) {
            continue;
        }
        // Address bits below the decoded size read as zero (that is how the
        // host sizes the range); bit 0 says I/O.
        const std::uint32_t mask = ~(bar.size - 1);
        const std::size_t byte = offset - bar.offset;
        const auto maskByte = static_cast<std::uint8_t>((mask >> (8 * byte)) & 0xFF);
        s.pciConfig[offset] = value & maskByte;
        if (byte == 0 && bar.io) {
            s.pciConfig[offset] |= 1;
        }
        if (byte == 3) {
            relocateBar(bar.offset);
        }
        return;
    }
    log(fmt::format("PCI configuration write 0x{:02X} at 0x{:02X} ignored", value, offset));
}

void Adapter::Impl::relocateBar(std::uint32_t barOffset) {
    const auto& c = s.pciConfig;
    const std::uint32_t raw = static_cast<std::uint32_t>(c[barOffset]) |
                              (static_cast<std::uint32_t>(c[barOffset + 1]) << 8) |
                              (static_cast<std::uint32_t>(c[barOffset + 2]) << 16) |
                              (static_cast<std::uint32_t>(c[barOffset + 3]) << 24);
    for (const BarInfo& bar : kBars) {
        if (bar.offset != barOffset) {
            continue;
        }
        const std::uint32_t mask = ~(bar.size - 1);
        const std::uint32_t base = raw & mask & (bar.io ? ~3u : ~15u);
        if ((raw & mask) == mask) {
            return;  // being sized: all address bits written as ones
        }
        Machine::Claim* claim = nullptr;
        std::uint64_t* memoryBase = nullptr;
        std::uint32_t* ioBase = nullptr;
        MemRegion* memory = nullptr;
        IoRegion* io = nullptr;
        switch (barOffset) {
            case 0x10:
                claim = &bridgeClaim;
                memoryBase = &resources.bridgeBase;
                memory = &bridgeRegion;
                break;
            case 0x14:
                claim = &secondClaim;
                ioBase = &resources.secondIoBase;
                io = &secondRange;
                break;
            case 0x18:
                claim = &ioClaim;
                ioBase = &resources.ioBase;
                io = &registers;
                break;
            case 0x1C:
                claim = &commonClaim;
                memoryBase = &resources.commonMemoryBase;
                memory = &common;
                break;
            default:
                claim = &attributeClaim;
                memoryBase = &resources.attributeBase;
                memory = &attribute;
                break;
        }
        if ((ioBase != nullptr && *ioBase == base) ||
            (memoryBase != nullptr && *memoryBase == base)) {
            return;
        }
        const Machine::Claim fresh = io != nullptr ? machine.claimIo(base, bar.size, *io)
                                                   : machine.claimMemory(base, bar.size, *memory);
        if (fresh == Machine::kNoClaim) {
            log(fmt::format(
                "PCI range at 0x{:X} is taken; BAR 0x{:02X} keeps decoding the old range", base,
                barOffset));
            return;
        }
        machine.release(*claim);
        *claim = fresh;
        if (ioBase != nullptr) {
            *ioBase = base;
        } else {
            *memoryBase = base;
        }
        return;
    }
}

}  // namespace corvex::sim
