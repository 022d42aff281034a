/*
 * Puts one PC Card adapter at kIoBase on a machine without card services, then loads the driver,
 * installs its instance, applies the keywords and starts it. If loading or installing fails,
 * construction ends early with `id_` left at 0. `running()` checks the host's adapter count first,
 * so such a rig reports not running. HandPacket chains hand-made buffers into a packet for direct
 * handler calls.
 */
#include "driver/testing/frame_rig.h"

#include "driver/globals.h"

namespace corvex::driver::testing {

FrameRig::FrameRig(const std::vector<std::pair<std::string, RegValue>>& keywords) {
    adapter_ = std::make_unique<sim::Adapter>(clock_, machine_, sim::AdapterProfile::current(),
                                              sim::AdapterResources::pcCard(kIoBase), radio_);
    ndis_ = std::make_unique<ndishost::testing::NdisRig>(
        clock_, ndishost::HostMachine{&tap_, &machine_, &machine_, &machine_});
    if (!ndis_->loadDriver(ndis::DriverEntry)) {
        return;
    }
    const auto names = ndis_->installDefaults({host::siteOf(adapter_->resources())});
    if (names.empty()) {
        return;
    }
    // Keywords are written after install and before start, so the driver reads them when it
    // initializes.
    for (const auto& [keyword, value] : keywords) {
        ndis_->setKeyword(names[0], keyword, value);
    }
    id_ = ndis_->start(names[0]);
}

FrameRig::~FrameRig() {
    ndis_.reset();
    for (PCARD& entry : AdapterArray) {
        entry = nullptr;
    }
    gCard = nullptr;
}

PCARD FrameRig::card() const {
    for (PCARD c : AdapterArray) {
        if (c != nullptr && c->InitialPort == kIoBase) {
            return c;
        }
    }
    return nullptr;
}

bool FrameRig::running() {
    // The count test keeps an adapter that was never started from being looked up.
    return ndis_->host().adapterCount() > id_ &&
           ndis_->host().adapter(id_).state == ndishost::AdapterState::Running;
}

std::vector<NDIS_STATUS> FrameRig::media() const {
    std::vector<NDIS_STATUS> out;
    for (const auto& s : ndis_->statusIndications()) {
        if (s.status == NDIS_STATUS_MEDIA_CONNECT || s.status == NDIS_STATUS_MEDIA_DISCONNECT) {
            out.push_back(s.status);
        }
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> FrameRig::received() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : ndis_->receivedFrames()) {
        out.push_back(f.frame);
    }
    return out;
}

HandPacket::HandPacket(std::vector<std::vector<std::uint8_t>> pieces) : data(std::move(pieces)) {
    // Each buffer points into its own piece of `data`, and the packet points into `buffers`, so a
    // copy of a HandPacket would still point at the original's storage.
    buffers.resize(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        buffers[i] = NDIS_BUFFER{nullptr, data[i].data(), 0, static_cast<UINT>(data[i].size())};
        if (i > 0) {
            buffers[i - 1].Next = &buffers[i];
        }
    }
    // With three pieces the chain is 0→1→2, with Head at 0 and Tail at 2; with no pieces both are
    // null.
    packet.Private.Head = buffers.empty() ? nullptr : &buffers.front();
    packet.Private.Tail = buffers.empty() ? nullptr : &buffers.back();
}

}  // namespace corvex::driver::testing
