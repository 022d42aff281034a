/*
 * Backs a page of 31 numeric enterprise configuration fields, each reached through a getter and
 * setter member pointer held in one table. The first activation copies every stored value into
 * shown_ and its decimal text into texts_; later activations keep whatever was typed. onKillActive
 * refuses to leave while any text is not a whole number in 0..65535. onOk writes the texts back
 * through the setters, skipping the two fields other pages also edit unless their number differs
 * from what was shown. Defaults replaces only the texts.
 */
#include "kestra/properties/superuser_page.h"

#include "adapter/card/number_field.h"

namespace corvex::kestra {

namespace {

using F = CRM7300SuperuserParameters::FieldInfo;

// Row order is page order and fixes each field's index and edit control (kFirstField + index).
// Each row is label, default, getter and setter. Moving a row also moves the indices that
// sharedWithOtherPages tests.
const std::array<F, CRM7300SuperuserParameters::kFieldCount> kFields{{
    {"Receive Mode:", 0, &CfgX200::receiveMode, &CfgX200::setReceiveMode},
    {"TxMSDULifetime:", 5000, &CfgX200::txMsduLifetime, &CfgX200::setTxMsduLifetime},
    {"RxMSDULifetime:", 10000, &CfgX200::rxMsduLifetime, &CfgX200::setRxMsduLifetime},
    {"Stationary:", 0, &CfgX200::stationary, &CfgX200::setStationary},
    {"Scan Mode:", 0, &CfgX200::scanMode, &CfgX200::setScanMode},
    {"Probe Delay:", 3, &CfgX200::probeDelay, &CfgX200::setProbeDelay},
    {"Probe Energy T/O:", 3, &CfgX200::probeEnergyTimeout, &CfgX200::setProbeEnergyTimeout},
    {"Probe Response T/O:", 20, &CfgX200::probeResponseTimeout, &CfgX200::setProbeResponseTimeout},
    {"Max Beacon Lost Time:", 500, &CfgX200::maxBeaconLostTime, &CfgX200::setMaxBeaconLostTime},
    {"Join Net T/O:", 10000, &CfgX200::joinNetTimeout, &CfgX200::setJoinNetTimeout},
    {"Authentication T/O:", 2000, &CfgX200::authTimeout, &CfgX200::setAuthTimeout},
    {"Association T/O:", 2000, &CfgX200::associationTimeout, &CfgX200::setAssociationTimeout},
    {"Listen Interval:", 200, &CfgX200::listenInterval, &CfgX200::setListenInterval},
    {"Listen Decay:", 2, &CfgX200::listenDecay, &CfgX200::setListenDecay},
    {"ATIM Duration:", 5, &CfgX200::atimDuration, &CfgX200::setAtimDuration},
    {"Magic Mode:", 0, &CfgX200::magicPacketMode, &CfgX200::setMagicPacketMode},
    {"Specified AP T/O:", 10000, &CfgX200::specifiedApTimeout, &CfgX200::setSpecifiedApTimeout},
    {"Offline Scan Interval:", 0, &CfgX200::offlineScanInterval, &CfgX200::setOfflineScanInterval},
    {"Offline Scan Duration:", 0, &CfgX200::offlineScanDuration, &CfgX200::setOfflineScanDuration},
    {"Link Loss Delay:", 0, &CfgX200::linkLossDelay, &CfgX200::setLinkLossDelay},
    {"Refresh Interval:", 10000, &CfgX200::refreshInterval, &CfgX200::setRefreshInterval},
    {"Transmit Power:", 250, &CfgX200::transmitPower, &CfgX200::setTransmitPower},
    {"RSSI Threshold:", 0, &CfgX200::rssiThreshold, &CfgX200::setRssiThreshold},
    {"ARL Threshold:", 65535, &CfgX200::arlThreshold, &CfgX200::setArlThreshold},
    {"ARL Decay:", 65535, &CfgX200::arlDecay, &CfgX200::setArlDecay},
    {"ARL Delay:", 65535, &CfgX200::arlDelay, &CfgX200::setArlDelay},
    {"Beacon Listen T/O:", 40, &CfgX200::beaconListenTimeout, &CfgX200::setBeaconListenTimeout},
    {"Sleep for DTIMs:", 0, &CfgX200::sleepForDtims, &CfgX200::setSleepForDtims},
    {"Fast Listen Inter:", 100, &CfgX200::fastListenInterval, &CfgX200::setFastListenInterval},
    {"Fast Listen Delay", 200, &CfgX200::fastListenDelay, &CfgX200::setFastListenDelay},
    {"DTIM Period:", 1, &CfgX200::dtimPeriod, &CfgX200::setDtimPeriod},
}};

// Positions of "ATIM Duration:" and "Transmit Power:" in kFields; they must follow the table if
// rows move.
constexpr std::size_t kAtimDurationIndex = 14;
constexpr std::size_t kTransmitPowerIndex = 21;

}  // namespace

const std::array<F, CRM7300SuperuserParameters::kFieldCount>& CRM7300SuperuserParameters::fields() {
    return kFields;
}

bool CRM7300SuperuserParameters::sharedWithOtherPages(std::size_t index) {
    return index == kAtimDurationIndex || index == kTransmitPowerIndex;
}

void CRM7300SuperuserParameters::onSetActive(bool first) {
    // Only the first activation fills the fields, so coming back to the page keeps what was typed.
    if (!first) {
        return;
    }
    const CfgX200& config = model_.enterprise.config;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // shown_ keeps the value as filled; onOk compares the shared fields against it.
        shown_[i] = (config.*kFields[i].get)();
        texts_[i] = std::to_string(shown_[i]);
    }
    changed();
}

void CRM7300SuperuserParameters::setText(std::size_t index, std::string text) {
    // at() throws std::out_of_range for an index of 31 or more.
    texts_.at(index) = std::move(text);
}

bool CRM7300SuperuserParameters::onKillActive() {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // Fields are checked in table order and the first bad one wins: it alone gets the message
        // and the focus. For example, a bad field 3 asks for control 1523.
        const auto n = parseNumber(texts_[i]);
        if (!n || *n < 0 || *n > kHighest) {
            app_.desktop.messageBox(rangeMessage(0, kHighest));
            requestFocus(kFirstField + static_cast<int>(i));
            return false;
        }
    }
    return true;
}

void CRM7300SuperuserParameters::onOk() {
    CfgX200& config = model_.enterprise.config;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const auto n = parseNumber(texts_[i]);
        if (!n || *n < 0 || *n > kHighest) {
            continue;  // refused on leaving; never written
        }
        // The range check above holds n to 0..65535, so the cast keeps every bit.
        const auto value = static_cast<std::uint16_t>(*n);
        // This page comes last in the sheet: writing a shared field that was
        // only looked at here would undo what RF Network or Advanced
        // (Ad Hoc) wrote before it.
        if (sharedWithOtherPages(i) && value == shown_[i]) {
            // Equality is by number, so retyping 250 over a shown 250 also counts as unchanged.
            continue;
        }
        (config.*kFields[i].set)(value);
    }
}

void CRM7300SuperuserParameters::onCommand(int id) {
    if (id == kDefaults) {
        // Defaults rewrites only the texts and leaves shown_ as it was. A shared field whose
        // default equals its shown value is therefore still not written on OK, for example
        // Transmit Power 250 over a shown 250.
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            texts_[i] = std::to_string(kFields[i].defaultValue);
        }
        changed();
    }
}

}  // namespace corvex::kestra
