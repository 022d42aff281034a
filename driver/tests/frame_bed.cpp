/*
 * Builds a test bench around one simulated PC Card adapter at kIoBase. The constructor wires a
 * simulated adapter and an NDIS host test bed over the shared clock, machine and tap members, then
 * loads the driver, installs a default site, applies the keyword overrides and starts it, keeping
 * the returned id. Later queries go through that id and the bed: running() checks the host's
 * adapter state, card() searches the driver's global AdapterArray, and media() and received()
 * filter what the bed recorded. The destructor resets the bed before clearing the driver globals.
 * HandPacket builds an NDIS packet whose buffer chain points into its own byte vectors.
 */
#include "driver/tests/frame_bed.h"

#include "driver/globals.h"

namespace corvex::driver::testing {

FrameBed::FrameBed(const std::vector<std::pair<std::string, RegValue>>& keywords) {
    // The adapter is built first because its resources feed installDefaults below, so the
    // installed site matches the adapter's I/O base.
    adapter_ = std::make_unique<sim::Adapter>(clock_, machine_, sim::AdapterProfile::current(),
                                              sim::AdapterResources::pcCard(kIoBase), radio_);
    bed_ = std::make_unique<ndishost::NdisTestBed>(
        clock_, ndishost::HostMachine{&tap_, &machine_, &machine_, &machine_});
    // If loading fails or no site names come back, the constructor returns without assigning id_,
    // and running() then depends on whether the host holds that many adapters.
    if (!bed_->loadDriver(ndis::DriverEntry)) {
        return;
    }
    const auto names = bed_->installDefaults({host::siteOf(adapter_->resources())});
    if (names.empty()) {
        return;
    }
    // Every keyword goes to the first installed name only, and all of them are set before start()
    // is called on it.
    for (const auto& [keyword, value] : keywords) {
        bed_->setKeyword(names[0], keyword, value);
    }
    id_ = bed_->start(names[0]);
}

// The bed is reset before the globals are cleared, and then every AdapterArray slot and gCard are
// set to null so the next bed starts with empty driver globals.
FrameBed::~FrameBed() {
    bed_.reset();
    for (PCARD& entry : AdapterArray) {
        entry = nullptr;
    }
    gCard = nullptr;
}

// Matches on InitialPort, not on slot position, and returns null when no card uses kIoBase.
PCARD FrameBed::card() const {
    for (PCARD c : AdapterArray) {
        if (c != nullptr && c->InitialPort == kIoBase) {
            return c;
        }
    }
    return nullptr;
}

// The count check comes first so adapter(id_) is never asked for an id the host does not hold.
bool FrameBed::running() {
    return bed_->host().adapterCount() > id_ &&
           bed_->host().adapter(id_).state == ndishost::AdapterState::Running;
}

// Keeps only connect and disconnect statuses, in the order the bed recorded them.
std::vector<NDIS_STATUS> FrameBed::media() const {
    std::vector<NDIS_STATUS> out;
    for (const auto& s : bed_->statusIndications()) {
        if (s.status == NDIS_STATUS_MEDIA_CONNECT || s.status == NDIS_STATUS_MEDIA_DISCONNECT) {
            out.push_back(s.status);
        }
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> FrameBed::received() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : bed_->receivedFrames()) {
        out.push_back(f.frame);
    }
    return out;
}

HandPacket::HandPacket(std::vector<std::vector<std::uint8_t>> pieces) : data(std::move(pieces)) {
    // buffers is sized before any linking so the Next pointers are not moved by a later
    // reallocation; an empty piece still gives a zero-length buffer in the chain, and no pieces
    // leave Head and Tail null.
    buffers.resize(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        buffers[i] = NDIS_BUFFER{nullptr, data[i].data(), 0, static_cast<UINT>(data[i].size())};
        if (i > 0) {
            buffers[i - 1].Next = &buffers[i];
        }
    }
    packet.Private.Head = buffers.empty() ? nullptr : &buffers.front();
    packet.Private.Tail = buffers.empty() ? nullptr : &buffers.back();
}

}  // namespace corvex::driver::testing
