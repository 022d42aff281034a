// Receive indications: the whole frame for the protocols, fetched through
// the TransferData handler beyond the lookahead.
#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

// packetSize counts the bytes after the header: with a 14-byte header, a 50-byte lookahead and a
// packetSize of 200, the frame takes 14 plus 50 bytes here and 150 more through TransferData, 214
// in all.
void HostCore::indicateReceive(HostAdapter& a, NDIS_HANDLE receiveContext, const void* header,
                               UINT headerSize, const void* lookahead, UINT lookaheadSize,
                               UINT packetSize) {
    if (headerSize != kEthernetHeader || header == nullptr) {
        logf("{}: receive indication with a {}-byte header dropped", a.instance, headerSize);
        return;
    }
    // A lookahead longer than the packet, or a nonzero length with no data, is malformed and
    // dropped.
    if (lookaheadSize > packetSize || (lookaheadSize > 0 && lookahead == nullptr)) {
        logf("{}: receive indication with lookahead {} of {} bytes dropped", a.instance,
             lookaheadSize, packetSize);
        return;
    }
    // With no protocol bound, nothing is copied and TransferData is not called.
    if (bindings.empty()) {
        return;
    }
    std::vector<std::uint8_t> frame;
    frame.reserve(std::size_t{headerSize} + packetSize);
    frame.assign(static_cast<const std::uint8_t*>(header),
                 static_cast<const std::uint8_t*>(header) + headerSize);
    if (lookaheadSize > 0) {
        const auto* la = static_cast<const std::uint8_t*>(lookahead);
        frame.insert(frame.end(), la, la + lookaheadSize);
    }
    // Frames that arrive whole in the lookahead need no TransferData handler; only a remainder
    // does.
    if (lookaheadSize < packetSize && driver.chars.TransferDataHandler == nullptr) {
        logf(
            "{}: {} received bytes beyond the lookahead cannot be fetched without a "
            "TransferData handler; frame dropped",
            a.instance, packetSize - lookaheadSize);
        return;
    }
    if (lookaheadSize < packetSize) {
        // The protocol asks for the rest during the indication, as NDIS lets it.
        HostPacket rest;
        // The remainder buffer is zero-filled and sized to exactly the bytes still missing.
        rest.data.assign(packetSize - lookaheadSize, 0);
        // A single buffer makes up the whole chain, so Head and Tail both point at it.
        rest.buffers[0] =
            NDIS_BUFFER{nullptr, rest.data.data(), 0, static_cast<UINT>(rest.data.size())};
        rest.packet.Private.Head = &rest.buffers[0];
        rest.packet.Private.Tail = &rest.buffers[0];
        UINT transferred = 0;
        NDIS_STATUS status;
        {
            HandlerScope scope(*this);
            // The transfer starts at offset lookaheadSize, just past the bytes already copied.
            status = driver.chars.TransferDataHandler(&rest.packet, &transferred, a.context,
                                                      receiveContext, lookaheadSize,
                                                      static_cast<UINT>(rest.data.size()));
        }
        // A short transfer counts as a failure too, so protocols never get a partial frame.
        if (status != NDIS_STATUS_SUCCESS || transferred != rest.data.size()) {
            logf(
                "{}: transfer of {} received bytes gave status 0x{:08X} and {} bytes; "
                "frame dropped",
                a.instance, rest.data.size(), status, transferred);
            return;
        }
        frame.insert(frame.end(), rest.data.begin(), rest.data.end());
    }
    // The loop walks a copy of bindings, so a binding that changes the list from inside
    // frameReceived leaves it intact.
    for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
        b->frameReceived(a.id, frame);
    }
}

}  // namespace corvex::ndishost
