// Whether the adapter decodes its register block, its event register and the
// interrupt line computed from it.
#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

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
    const std::uint16_t bridgeControl = loadLe16(s.bridge.data() + reg::kBridgeControl);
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
    if ((acknowledged & reg::kEvCmd) != 0) {
        s.macStartReported = false;
    }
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

}  // namespace corvex::sim
