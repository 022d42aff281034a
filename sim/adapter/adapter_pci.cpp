// The PCI side: the bridge register window, the bridge's second I/O range,
// common memory, and configuration space with base address registers that
// move what the adapter decodes.
#include <fmt/format.h>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

// The PCI base address registers: what each decodes.
struct BarInfo {
    // Byte offset of this base address register in configuration space; pciWrite matches any of
    // the four bytes from here to here plus 3.
    std::uint32_t offset;
    std::uint32_t size;
    // I/O ranges read back with bit 0 set and lose their low 2 bits when the base is taken; memory
    // ranges lose their low 4 bits.
    bool io;
};
// relocateBar's switch picks claims by these offsets and sends any offset other than 0x10 to 0x1C
// to attribute memory.
constexpr std::array<BarInfo, 5> kBars{{
    {0x10, reg::kBridgeBytes, false},      // bridge register window
    {0x14, reg::kSecondBlockBytes, true},  // bridge registers in I/O space
    {0x18, reg::kBlockBytes, true},        // the adapter's register block
    {0x1C, reg::kAttributeBytes, false},   // common memory
    {0x20, reg::kAttributeBytes, false},   // attribute memory
}};
constexpr std::uint32_t kPciInterruptLine = 0x3C;

}  // namespace

// Reads 0xFF when the card is absent, the offset is past the window, or memory decoding is off in
// the PCI command register.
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

// This range is gated by the I/O enable bit, not the memory enable bit that gates the bridge
// window and common memory.
std::uint8_t Adapter::Impl::SecondRange::ioRead8(std::uint32_t o) {
    if (!impl->s.present || o >= bytes.size() ||
        (impl->s.pciConfig[kPciCommand] & kPciIoEnable) == 0) {
        return 0xFF;
    }
    return bytes[o];
}

// Each byte is checked on its own, so a read at the last byte gives that byte low and 0xFF high.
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

// Low byte first; a write at the last byte stores the low byte and drops the high one.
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

// Rebuilt from resources, so base addresses moved by relocateBar are reproduced here.
void Adapter::Impl::buildPciConfig() {
    auto& c = s.pciConfig;
    c.fill(0);
    auto put16 = [&c](std::size_t at, std::uint16_t v) { storeLe16(c.data() + at, v); };
    auto put32 = [&c](std::size_t at, std::uint32_t v) { storeLe32(c.data() + at, v); };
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
    // Only the low 8 bits of the IRQ number fit in the interrupt line byte.
    c[kPciInterruptLine] = static_cast<std::uint8_t>(resources.irq);
    c[0x3D] = 1;  // INTA#
}

std::uint8_t Adapter::Impl::pciRead(std::uint32_t offset) {
    if (!s.present || offset >= s.pciConfig.size()) {
        return 0xFF;
    }
    return s.pciConfig[offset];
}

// Only the command byte, the interrupt line and the BAR bytes take writes; any other offset,
// including the command register's upper byte at 0x05, is logged and left unchanged.
void Adapter::Impl::pciWrite(std::uint32_t offset, std::uint8_t value) {
    if (!s.present || offset >= s.pciConfig.size()) {
        return;
    }
    if (offset == kPciCommand) {
        // Only the two enable bits are kept: writing 0x07 stores 0x03.
        s.pciConfig[offset] = value & (kPciIoEnable | kPciMemoryEnable);
        return;
    }
    if (offset == kPciInterruptLine) {
        s.pciConfig[offset] = value;
        return;
    }
    // Example with size 0x100: the mask is 0xFFFFFF00, so byte 0 keeps no bits and byte 1 keeps
    // all. A host writing 0xFFFFFFFF to an I/O BAR reads back 0xFFFFFF01 and learns the size is
    // 0x100.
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
        // Decoding moves only when byte 3 is written. A BAR written byte by byte from low to high
        // therefore moves once, with all four bytes in place.
        if (byte == 3) {
            relocateBar(bar.offset);
        }
        return;
    }
    log(fmt::format("PCI configuration write 0x{:02X} at 0x{:02X} ignored", value, offset));
}

// Rereads the whole BAR and moves the matching region's claim to the new base. The old claim is
// kept if the new range cannot be claimed.
void Adapter::Impl::relocateBar(std::uint32_t barOffset) {
    const auto& c = s.pciConfig;
    const std::uint32_t raw = loadLe32(c.data() + barOffset);
    for (const BarInfo& bar : kBars) {
        if (bar.offset != barOffset) {
            continue;
        }
        const std::uint32_t mask = ~(bar.size - 1);
        const std::uint32_t base = raw & mask & (bar.io ? ~3u : ~15u);
        // Writing ones to all address bits sizes the BAR and must not move the decoded range.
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
        // A base equal to the current one keeps the existing claim.
        if ((ioBase != nullptr && *ioBase == base) ||
            (memoryBase != nullptr && *memoryBase == base)) {
            return;
        }
        // The new range is claimed before the old one is released, so a refusal leaves the old
        // range decoding.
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
        // Storing the base in resources lets buildPciConfig and later comparisons here see the
        // moved range.
        if (ioBase != nullptr) {
            *ioBase = base;
        } else {
            *memoryBase = base;
        }
        return;
    }
}

}  // namespace corvex::sim
