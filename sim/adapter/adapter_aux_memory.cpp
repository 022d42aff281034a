// The auxiliary memory window: paged access to the adapter's memory, and what
// the firmware keeps there (signature, processor type, boot block text, the
// keys in use).
#include <fmt/format.h>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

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
        s.auxPage < reg::kAuxPages ? loadLe16(s.aux, auxAddress()) : std::uint16_t{0xFFFF};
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
        storeLe16(s.aux, address, value);
    }
    auxAdvance();
}

void Adapter::Impl::buildAux() {
    std::fill(s.aux.begin(), s.aux.end(), std::uint8_t{0});
    storeLe16(s.aux, kAuxSignature, 0x0000);
    storeLe16(s.aux, kAuxSignature + 2,
              static_cast<std::uint16_t>(0x55A0 | (profile.hardwareRevision & 0x0F)));
    s.aux[kAuxProcessorType] = static_cast<std::uint8_t>(profile.processorType);
    // Boot block identification: "BB", the version word, then the version
    // text one character in every second byte from byte 10.
    s.aux[kAuxBootText] = 'B';
    s.aux[kAuxBootText + 1] = 'B';
    storeLe16(s.aux, kAuxBootText + 2, profile.bootBlockVersion);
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

}  // namespace corvex::sim
