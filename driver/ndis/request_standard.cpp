// The standard queries: the supported list, the answers NDIS and the
// protocols ask for, and the frame counters behind them.
#include <cstdio>

#include "driver/globals.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/ndis/link.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

const NDIS_OID SkylaneSupportedOids[kSupportedOidCount] = {
    0x00010101,
    0x00010102,
    0x00010103,
    0x00010104,
    0x00010105,
    0x00010106,
    0x00010111,
    0x00010113,
    0x00010112,
    0x00010107,
    0x00010108,
    0x00010109,
    0x0001010A,
    0x0001010B,
    0x0001010D,
    0x0001010C,
    0x00010110,
    0x0001010E,
    0x0001010F,
    0x00020101,
    0x00020102,
    0x00020103,
    0x00020104,
    0x00020105,
    0x01010101,
    0x01010102,
    0x01010103,
    0x01010104,
    0x01020101,
    0x01020102,
    0x01020103,
    0x00010115,
    0x00010114,
    0x00010116,
    0x0D010101,
    0x0D010113,
    0x0D010114,
    // Private requests.
    0xFF000003,
    0xFF000004,
    0xFF000005,
    0xFF000006,
    0xFF000007,
    0xFF000008,
    0xFF000009,
    0xFF00000A,
    0xFF00000B,
    0xFF00000C,
    0xFF00000D,
    0xFF010001,
    0xFF010002,
    0xFF010003,
    0xFF010004,
    0xFF010005,
    0xFF010006,
    0xFF010007,
    0xFF010008,
    0xFF010009,
    0xFF01000A,
    0xFF01000B,
    0xFF01000C,
    0xFF01000D,
    0xFF01000E,
    0xFF01000F,
    0xFF010010,
    0xFF010011,
    0xFF010013,
    0xFF010014,
    0xFF010015,
    0xFF010016,
    0xFF010017,
    0xFF010018,
    0xFF01001A,
    0xFF010019,
    0xFF01001B,
    0xFF01001C,
    0xFF01001D,
    0xFF01001E,
    0xFF01001F,
    0xFF010020,
    0xFF010021,
    0xFF010023,
    0xFF010024,
    0xFF010025,
    0xFF010026,
    0xFF010027,
    0xFF010028,
    0xFF01002F,
    0xFF010030,
};

ULONG GetSupOidSize() {
    return sizeof(SkylaneSupportedOids);
}
static_assert(sizeof(SkylaneSupportedOids) == 352);

namespace {

constexpr ULONG kMaxFrameSize = 1500;
constexpr ULONG kTransmitBufferSpace = 2048;
constexpr ULONG kReceiveBufferSpace = 2314;
constexpr ULONG kTransmitBlockSize = 2048;
constexpr ULONG kReceiveBlockSize = 1514;
constexpr ULONG kMaxTotalSize = 1514;
constexpr USHORT kNdisDriverVersion = 0x0400;
constexpr ULONG kMacOptions = NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA |
                              NDIS_MAC_OPTION_RECEIVE_SERIALIZED |
                              NDIS_MAC_OPTION_TRANSFERS_NOT_PEND | NDIS_MAC_OPTION_NO_LOOPBACK;
constexpr ULONG kVendorDriverVersion = (DriverMajorVersion << 16) | DriverMinorVersion;

// 32-bit delta statistics offsets of the counter refresh.
constexpr ULONG kStatTxMulticast = 160;
constexpr ULONG kStatTxBroadcast = 164;
constexpr ULONG kStatTxUnicast = 168;
constexpr ULONG kStatTxFailures = 172;
constexpr ULONG kStatRxMulticast = 176;
constexpr ULONG kStatRxBroadcast = 180;
constexpr ULONG kStatRxUnicast = 184;
constexpr ULONG kStatRxDiscards = 188;
constexpr ULONG kStatOverruns = 4;
constexpr ULONG kStatOneCollision = 100;
constexpr ULONG kStatMoreCollisions = 104;

bool CsCardNotReady(const _CARD* card) {
    return card->CsManaged && card->CsRemoved;
}

// Link speed: the status record's rate × 5000; the last value when the
// record cannot be read.
ULONG QueryLinkSpeed(_CARD* card) {
    if (CsCardNotReady(card)) {
        return 1;
    }
    UpdateLinkSpeed(card);
    return card->LinkSpeed == 0 ? 1 : card->LinkSpeed;
}

ULONG MediaState(const _CARD* card) {
    return MediaConnected(card) ? NdisMediaStateConnected : NdisMediaStateDisconnected;
}

// The standard query answers. `answer` gets at most `room` bytes; returns the
// answer's size, or 0 for a code that is not a standard query.
ULONG StandardAnswer(_CARD* card, NDIS_OID oid, UCHAR* answer, ULONG room) {
    (void)room;
    auto u32 = [&](ULONG v) {
        PutU32(answer, v);
        return 4u;
    };
    switch (oid) {
        case OID_GEN_SUPPORTED_LIST:
            for (ULONG i = 0; i < kSupportedOidCount; ++i) {
                PutU32(answer + 4 * i, SkylaneSupportedOids[i]);
            }
            return GetSupOidSize();
        case OID_GEN_HARDWARE_STATUS:
            return u32(IsCardInserted(card) ? NdisHardwareStatusReady : NdisHardwareStatusNotReady);
        case OID_GEN_MEDIA_SUPPORTED:
        case OID_GEN_MEDIA_IN_USE:
            return u32(0);
        case OID_GEN_MAXIMUM_LOOKAHEAD:
            return u32(kMaxLookahead);
        case OID_GEN_MAXIMUM_FRAME_SIZE:
            return u32(kMaxFrameSize);
        case OID_GEN_LINK_SPEED:
            return u32(QueryLinkSpeed(card));
        case OID_GEN_TRANSMIT_BUFFER_SPACE:
            return u32(kTransmitBufferSpace);
        case OID_GEN_RECEIVE_BUFFER_SPACE:
            return u32(kReceiveBufferSpace);
        case OID_GEN_TRANSMIT_BLOCK_SIZE:
            return u32(kTransmitBlockSize);
        case OID_GEN_RECEIVE_BLOCK_SIZE:
            return u32(kReceiveBlockSize);
        case OID_GEN_VENDOR_ID:
            NdisMoveMemory(answer, card->PermanentAddress, 3);
            answer[3] = 0;
            return 4;
        case OID_GEN_VENDOR_DESCRIPTION: {
            char text[64];
            const int n = std::snprintf(text, sizeof(text), "Skylane %.*s Wireless LAN Adapter.",
                                        static_cast<int>(kModelNameChars), card->ModelName);
            const ULONG size = static_cast<ULONG>(n) + 1;
            NdisMoveMemory(answer, text, size);
            return size;
        }
        case OID_GEN_CURRENT_LOOKAHEAD:
            return u32(card->CurrentLookahead);
        case OID_GEN_DRIVER_VERSION:
            PutU16(answer, kNdisDriverVersion);
            return 2;
        case OID_GEN_MAXIMUM_TOTAL_SIZE:
            return u32(kMaxTotalSize);
        case OID_GEN_MAC_OPTIONS:
            return u32(kMacOptions);
        case OID_GEN_MEDIA_CONNECT_STATUS:
            return u32(MediaState(card));
        case OID_GEN_MAXIMUM_SEND_PACKETS:
            return u32(1);
        case OID_GEN_VENDOR_DRIVER_VERSION:
            return u32(kVendorDriverVersion);
        case OID_GEN_XMIT_OK:
            return u32(card->XmitOk);
        case OID_GEN_RCV_OK:
            return u32(card->RcvOk);
        case OID_GEN_XMIT_ERROR:
            UpdateCounters(card);
            return u32(card->XmitError);
        case OID_GEN_RCV_ERROR:
            UpdateCounters(card);
            return u32(card->RcvError);
        case OID_GEN_RCV_NO_BUFFER:
            UpdateCounters(card);
            return u32(card->RcvNoBuffer);
        case OID_802_3_PERMANENT_ADDRESS:
            NdisMoveMemory(answer, card->PermanentAddress, kMacBytes);
            return kMacBytes;
        case OID_802_3_CURRENT_ADDRESS:
            NdisMoveMemory(answer, card->CurrentAddress, kMacBytes);
            return kMacBytes;
        case OID_802_3_MAXIMUM_LIST_SIZE:
            return u32(kMulticastListSize);
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            UpdateCounters(card);
            return u32(0);
        case OID_802_3_XMIT_ONE_COLLISION:
            UpdateCounters(card);
            return u32(card->OneCollision);
        case OID_802_3_XMIT_MORE_COLLISIONS:
            UpdateCounters(card);
            return u32(card->MoreCollisions);
        case OID_802_11_BSSID:
            NdisMoveMemory(answer, card->LastBssid, kMacBytes);
            return kMacBytes;
        default:
            return 0;
    }
}

// Largest standard answer: the supported list.
constexpr ULONG kMaxAnswerBytes = 352;

}  // namespace

void UpdateCounters(_CARD* card) {
    if (!card->Awake) {
        return;
    }
    UCHAR stats[kStatistics32Bytes];
    if (!cmdStatistics32Get(card, stats)) {
        return;
    }
    auto at = [&](ULONG offset) { return GetU32(stats + offset); };
    card->XmitOk = at(kStatTxMulticast) + at(kStatTxBroadcast) + at(kStatTxUnicast);
    card->XmitError = at(kStatTxFailures);
    card->RcvOk = at(kStatRxMulticast) + at(kStatRxBroadcast) + at(kStatRxUnicast);
    card->RcvError = at(kStatRxDiscards);
    card->RcvNoBuffer = at(kStatOverruns);
    card->OneCollision = at(kStatOneCollision);
    card->MoreCollisions = at(kStatMoreCollisions);
}

NDIS_STATUS cbQueryInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                               PVOID InformationBuffer, ULONG InformationBufferLength,
                               PULONG BytesWritten, PULONG BytesNeeded) {
    PCARD card = SelectAdapter(MiniportAdapterContext);
    if (card == nullptr) {
        return NDIS_STATUS_INVALID_OID;
    }
    *BytesWritten = 0;
    *BytesNeeded = 0;
    UCHAR answer[kMaxAnswerBytes];
    const ULONG size = StandardAnswer(card, Oid, answer, sizeof(answer));
    if (size == 0) {
        return ExtendedOids(card, Oid, InformationBuffer, InformationBufferLength, BytesWritten,
                            BytesNeeded);
    }
    if (InformationBuffer == nullptr || InformationBufferLength < size) {
        *BytesNeeded = size;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    NdisMoveMemory(InformationBuffer, answer, size);
    *BytesWritten = size;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace corvex::driver
