// The standard queries: the supported list, the answers NDIS and the
// protocols ask for, and the frame counters behind them.
#include <cstdio>

#include "driver/globals.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/ndis/link.h"
#include "driver/ndis/request_internal.h"
#include "driver/ndis/softex.h"

namespace corvex::driver {

// The codes reported through OID_GEN_SUPPORTED_LIST, in the order listed: the standard NDIS codes
// first, then the private codes that ExtendedOids dispatches.
const NDIS_OID SkylaneSupportedOids[kSupportedOidCount] = {
    OID_GEN_SUPPORTED_LIST,
    OID_GEN_HARDWARE_STATUS,
    OID_GEN_MEDIA_SUPPORTED,
    OID_GEN_MEDIA_IN_USE,
    OID_GEN_MAXIMUM_LOOKAHEAD,
    OID_GEN_MAXIMUM_FRAME_SIZE,
    OID_GEN_MAXIMUM_TOTAL_SIZE,
    OID_GEN_MAC_OPTIONS,
    OID_GEN_PROTOCOL_OPTIONS,
    OID_GEN_LINK_SPEED,
    OID_GEN_TRANSMIT_BUFFER_SPACE,
    OID_GEN_RECEIVE_BUFFER_SPACE,
    OID_GEN_TRANSMIT_BLOCK_SIZE,
    OID_GEN_RECEIVE_BLOCK_SIZE,
    OID_GEN_VENDOR_DESCRIPTION,
    OID_GEN_VENDOR_ID,
    OID_GEN_DRIVER_VERSION,
    OID_GEN_CURRENT_PACKET_FILTER,
    OID_GEN_CURRENT_LOOKAHEAD,
    OID_GEN_XMIT_OK,
    OID_GEN_RCV_OK,
    OID_GEN_XMIT_ERROR,
    OID_GEN_RCV_ERROR,
    OID_GEN_RCV_NO_BUFFER,
    OID_802_3_PERMANENT_ADDRESS,
    OID_802_3_CURRENT_ADDRESS,
    OID_802_3_MULTICAST_LIST,
    OID_802_3_MAXIMUM_LIST_SIZE,
    OID_802_3_RCV_ERROR_ALIGNMENT,
    OID_802_3_XMIT_ONE_COLLISION,
    OID_802_3_XMIT_MORE_COLLISIONS,
    OID_GEN_MAXIMUM_SEND_PACKETS,
    OID_GEN_MEDIA_CONNECT_STATUS,
    OID_GEN_VENDOR_DRIVER_VERSION,
    OID_802_11_BSSID,
    OID_802_11_ADD_WEP,
    OID_802_11_REMOVE_WEP,
    // Private requests.
    oid::kRadioOn,
    oid::kRadioOff,
    oid::kMacEnabled,
    oid::kDriverVersion,
    oid::kAssociated,
    oid::kCurrentBssid,
    oid::kReadConfig,
    oid::kWriteConfig,
    oid::kReadStatus,
    oid::kStats16Delta,
    oid::kStats16DeltaClear,
    oid::kNotSupported1,
    oid::kRawSignalStrength,
    oid::kNotSupported3,
    oid::kCurrentBssid2,
    oid::kAssociated2,
    oid::kSsid1Keyword,
    oid::kNotSupported7,
    oid::kReadConfig2,
    oid::kWriteConfig2,
    oid::kReadApList,
    oid::kWriteApList,
    oid::kReadSsidList,
    oid::kWriteSsidList,
    oid::kStats16Delta2,
    oid::kReadStatus2,
    oid::kStats16DeltaClear2,
    oid::kReadCaps,
    oid::kFlashBegin,
    oid::kFlashStatus,
    oid::kFlashBlock,
    oid::kFlashStart,
    oid::kCardType,
    oid::kCardType2,
    oid::kAdapterAnswers,
    oid::kSoftReset,
    oid::kStats32Delta,
    oid::kStats32DeltaClear,
    oid::kRecordRead,
    oid::kRecordWrite,
    oid::kFormFactor,
    oid::kNothing20,
    oid::kNothing21,
    oid::kStayAwake,
    oid::kHostSleepAllowed,
    oid::kRegisterRead,
    oid::kRegisterWrite,
    oid::kMemoryRead,
    oid::kMemoryWrite,
    oid::kStateDump,
    oid::kRecordWriteIgnoreMac,
};

// Returns the list's size in bytes, not its number of entries; StandardAnswer uses it as the size
// of the supported list's answer.
ULONG GetSupOidSize() {
    return sizeof(SkylaneSupportedOids);
}
// 352 bytes is 88 four-byte codes, so adding or removing an entry means keeping kSupportedOidCount
// and this figure in step.
static_assert(sizeof(SkylaneSupportedOids) == 352);

// The standard codes the contract names for the driver's clients are the
// NDIS codes the driver answers.
static_assert(oid::kGenSupportedList == OID_GEN_SUPPORTED_LIST);
static_assert(oid::kGenHardwareStatus == OID_GEN_HARDWARE_STATUS);
static_assert(oid::kGenLinkSpeed == OID_GEN_LINK_SPEED);
static_assert(oid::kGenVendorDescription == OID_GEN_VENDOR_DESCRIPTION);
static_assert(oid::kGenCurrentPacketFilter == OID_GEN_CURRENT_PACKET_FILTER);
static_assert(oid::kGenMediaConnectStatus == OID_GEN_MEDIA_CONNECT_STATUS);
static_assert(oid::kGenVendorDriverVersion == OID_GEN_VENDOR_DRIVER_VERSION);
static_assert(oid::k8023PermanentAddress == OID_802_3_PERMANENT_ADDRESS);
static_assert(oid::k8023CurrentAddress == OID_802_3_CURRENT_ADDRESS);
static_assert(oid::k80211Bssid == OID_802_11_BSSID);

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
// Major version in the high 16 bits and minor in the low 16: major 2 and minor 5 give 0x00020005.
constexpr ULONG kVendorDriverVersion = (DriverMajorVersion << 16) | DriverMinorVersion;

// Link speed: the status record's rate × 5000; the last value when the
// record cannot be read.
ULONG QueryLinkSpeed(_CARD* card) {
    // When CardServicesNotReady reports true the answer is 1, never 0, and UpdateLinkSpeed is not
    // called.
    if (CardServicesNotReady(card)) {
        return 1;
    }
    UpdateLinkSpeed(card);
    // A zero link speed is also reported as 1.
    return card->LinkSpeed == 0 ? 1 : card->LinkSpeed;
}

ULONG MediaState(const _CARD* card) {
    return MediaConnected(card) ? NdisMediaStateConnected : NdisMediaStateDisconnected;
}

// The standard query answers. `answer` gets at most `room` bytes; returns the
// answer's size, or 0 for a code that is not a standard query.
ULONG StandardAnswer(_CARD* card, NDIS_OID oid, UCHAR* answer, ULONG room) {
    (void)room;
    // Stores one little-endian word at the start of the answer and returns 4, so each fixed-size
    // case returns its size in a single expression.
    auto u32 = [&](ULONG v) {
        storeLe32(answer, v);
        return 4u;
    };
    switch (oid) {
        case OID_GEN_SUPPORTED_LIST:
            // Each code goes out little-endian at offset 4 × i, and kSupportedOidCount entries
            // fill exactly GetSupOidSize bytes.
            for (ULONG i = 0; i < kSupportedOidCount; ++i) {
                storeLe32(answer + 4 * i, SkylaneSupportedOids[i]);
            }
            return GetSupOidSize();
        case OID_GEN_HARDWARE_STATUS:
            return u32(IsCardInserted(card) ? NdisHardwareStatusReady : NdisHardwareStatusNotReady);
        case OID_GEN_MEDIA_SUPPORTED:
        case OID_GEN_MEDIA_IN_USE:
            // 0 is NdisMedium802_3 in NDIS's medium enumeration, so the adapter presents itself as
            // Ethernet for both queries.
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
            // The vendor ID is the first three bytes of the permanent MAC address followed by a
            // zero fourth byte.
            NdisMoveMemory(answer, card->PermanentAddress, 3);
            answer[3] = 0;
            return 4;
        case OID_GEN_VENDOR_DESCRIPTION: {
            char text[64];
            // The precision reads at most kModelNameChars characters of ModelName, even when the
            // name has no terminating NUL.
            const int n = std::snprintf(text, sizeof(text), "Skylane %.*s Wireless LAN Adapter.",
                                        static_cast<int>(kModelNameChars), card->ModelName);
            // The size counts the terminating NUL, so a 30-character text answers 31 bytes.
            const ULONG size = static_cast<ULONG>(n) + 1;
            NdisMoveMemory(answer, text, size);
            return size;
        }
        case OID_GEN_CURRENT_LOOKAHEAD:
            return u32(card->CurrentLookahead);
        case OID_GEN_DRIVER_VERSION:
            // A 2-byte answer: 0x0400 puts major version 4 in the high byte and minor version 0 in
            // the low byte, which is how NDIS reads this code.
            storeLe16(answer, kNdisDriverVersion);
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
        // The OK counters give the values from the last UpdateCounters call; only the error and
        // collision queries refresh the counters first.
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
        // Alignment errors are always reported as 0, though the counters are still refreshed.
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            UpdateCounters(card);
            return u32(0);
        case OID_802_3_XMIT_ONE_COLLISION:
            UpdateCounters(card);
            return u32(card->OneCollision);
        case OID_802_3_XMIT_MORE_COLLISIONS:
            UpdateCounters(card);
            return u32(card->MoreCollisions);
        // Answers the BSSID kept in LastBssid; nothing is read from the card here.
        case OID_802_11_BSSID:
            NdisMoveMemory(answer, card->LastBssid, kMacBytes);
            return kMacBytes;
        // A result of 0 tells cbQueryInformation that the code is not a standard query; each case
        // above returns a nonzero size.
        default:
            return 0;
    }
}

// Largest standard answer: the supported list.
constexpr ULONG kMaxAnswerBytes = sizeof(SkylaneSupportedOids);

}  // namespace

// Refreshes the cached counters from the 32-bit statistics delta reading. When the adapter is not
// awake, or the read fails, the old values stay.
void UpdateCounters(_CARD* card) {
    // While the update engine owns the adapter the counters keep their values.
    if (!card->Awake || card->FirmwareUpdateMode) {
        return;
    }
    UCHAR stats[rid_size::kStats32Delta];
    if (!cmdStatistics32Get(card, stats)) {
        return;
    }
    // The delta reading is the head of the 32-bit statistics record.
    using Stats = Statistics32;
    auto at = [&](Stats::U32 counter) { return loadLe32(stats + counter.offset); };
    // Good frames are the sum of the multicast, broadcast and unicast counts; the ULONG sum wraps
    // modulo 2^32 on overflow.
    card->XmitOk = at(Stats::kTxMulticast) + at(Stats::kTxBroadcast) + at(Stats::kTxUnicast);
    card->XmitError = at(Stats::kTxFailed);
    card->RcvOk = at(Stats::kRxMulticast) + at(Stats::kRxBroadcast) + at(Stats::kRxUnicast);
    card->RcvError = at(Stats::kRxDiscards);
    card->RcvNoBuffer = at(Stats::kRxOverrunErrors);
    card->OneCollision = at(Stats::kTxSingleCollisions);
    card->MoreCollisions = at(Stats::kTxMultipleCollisions);
}

NDIS_STATUS cbQueryInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                               PVOID InformationBuffer, ULONG InformationBufferLength,
                               PULONG BytesWritten, PULONG BytesNeeded) {
    // Only an adapter listed in AdapterArray answers; any other is refused as an unknown code,
    // with the byte counts left as they were.
    PCARD card = SelectListedAdapter(MiniportAdapterContext);
    if (card == nullptr) {
        return NDIS_STATUS_INVALID_OID;
    }
    *BytesWritten = 0;
    *BytesNeeded = 0;
    // Sized to the largest answer, the supported list, which is why StandardAnswer does not check
    // `room`.
    UCHAR answer[kMaxAnswerBytes];
    // The answer is built before the caller's length is checked, so counter refreshes and link
    // speed updates happen even when the buffer turns out to be too short.
    const ULONG size = StandardAnswer(card, Oid, answer, sizeof(answer));
    if (size == 0) {
        // Not a standard query: the private codes get the caller's buffer directly and report
        // their own byte counts.
        return ExtendedOids(card, Oid, InformationBuffer, InformationBufferLength, BytesWritten,
                            BytesNeeded);
    }
    // When the buffer is too short, BytesNeeded says how much to supply (352 for the supported
    // list, for example) and nothing is copied.
    if (InformationBuffer == nullptr || InformationBufferLength < size) {
        *BytesNeeded = size;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    NdisMoveMemory(InformationBuffer, answer, size);
    *BytesWritten = size;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace corvex::driver
