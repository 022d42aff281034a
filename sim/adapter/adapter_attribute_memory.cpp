// The PC Card attribute memory: the card information structure and the
// configuration registers.
#include <fmt/format.h>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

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

}  // namespace corvex::sim
