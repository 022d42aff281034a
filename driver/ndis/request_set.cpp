// The standard sets: packet filter, lookahead, multicast list, and the keys
// added and removed through the 802.11 requests.
#include <algorithm>
#include <cstring>

#include "driver/hw/rid.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

constexpr ULONG kUnsupportedFilterBits = 0xF070;

// WEP key record.
constexpr USHORT RID_KEY_TEMPORARY = 0xFF15;
constexpr ULONG kKeyRecordBytes = 25;
constexpr ULONG kKeyBytes = 13;
constexpr ULONG kWepHeaderBytes = 12;  // Length, KeyIndex, KeyLength
constexpr ULONG kTransmitKeyBit = 0x80000000;
constexpr USHORT kKeySelectorIndex = 0xFFFF;

}  // namespace

NDIS_STATUS cmdAddWEP(_CARD* card, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kWepHeaderBytes) {
        return NDIS_STATUS_INVALID_DATA;
    }
    const ULONG requestLength = GetU32(buffer);
    const ULONG index = GetU32(buffer + 4);
    const ULONG keyLength = GetU32(buffer + 8);
    if ((index & ~kTransmitKeyBit) > 3 || keyLength < 1 || keyLength > kKeyBytes ||
        length < kWepHeaderBytes + keyLength) {
        return NDIS_STATUS_INVALID_DATA;
    }
    UCHAR record[kKeyRecordBytes] = {};
    PutU16(record, kKeyRecordBytes);
    PutU16(record + 2, static_cast<USHORT>(index & 0x0F));
    record[4] = 0x01;
    PutU16(record + 10, static_cast<USHORT>(keyLength));
    NdisMoveMemory(record + 12, buffer + kWepHeaderBytes, keyLength);
    // As many bytes as the request says, never more than the record holds.
    const ULONG transfer = std::min(requestLength, kKeyRecordBytes);
    if (!RidSetIgnoreMAC(card, RID_KEY_TEMPORARY, record, transfer)) {
        return NDIS_STATUS_NOT_SUPPORTED;
    }
    if (index & kTransmitKeyBit) {
        PutU16(record + 2, kKeySelectorIndex);
        std::memset(record + 4, 0, kMacBytes);
        record[4] = static_cast<UCHAR>(index & 0x7F);
        if (!RidSetIgnoreMAC(card, RID_KEY_TEMPORARY, record, transfer)) {
            return NDIS_STATUS_NOT_ACCEPTED;
        }
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS cmdRemoveWEP(_CARD* card) {
    for (USHORT index = 0; index < 4; ++index) {
        UCHAR record[kKeyRecordBytes] = {};
        PutU16(record, kKeyRecordBytes);
        PutU16(record + 2, index);
        record[4] = 0x01;
        if (!RidSetIgnoreMAC(card, RID_KEY_TEMPORARY, record, kKeyRecordBytes)) {
            return NDIS_STATUS_NOT_SUPPORTED;
        }
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS cbSetInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                             PVOID InformationBuffer, ULONG InformationBufferLength,
                             PULONG BytesRead, PULONG BytesNeeded) {
    PCARD card = SelectAdapter(MiniportAdapterContext);
    *BytesRead = 0;
    *BytesNeeded = 0;
    if (card == nullptr) {
        return NDIS_STATUS_INVALID_OID;
    }
    const UCHAR* buffer =
        InformationBufferLength != 0 ? static_cast<const UCHAR*>(InformationBuffer) : nullptr;
    const ULONG length = buffer != nullptr ? InformationBufferLength : 0;
    switch (Oid) {
        case OID_GEN_CURRENT_PACKET_FILTER: {
            if (length != 4) {
                return NDIS_STATUS_INVALID_LENGTH;
            }
            card->PacketFilter = GetU32(buffer);
            *BytesRead = 4;
            if (card->PacketFilter & kUnsupportedFilterBits) {
                return NDIS_STATUS_NOT_SUPPORTED;
            }
            return NDIS_STATUS_SUCCESS;
        }
        case OID_GEN_CURRENT_LOOKAHEAD: {
            if (length != 4) {
                return NDIS_STATUS_INVALID_LENGTH;
            }
            const ULONG value = GetU32(buffer);
            if (value > kMaxLookahead) {
                return NDIS_STATUS_INVALID_LENGTH;
            }
            card->CurrentLookahead = value;
            *BytesRead = length;
            return NDIS_STATUS_SUCCESS;
        }
        case OID_802_3_MULTICAST_LIST: {
            if (length % kMacBytes != 0) {
                return NDIS_STATUS_INVALID_LENGTH;
            }
            const ULONG count = std::min(length / kMacBytes, kMulticastListSize);
            if (count != 0) {
                NdisMoveMemory(card->MulticastList, buffer, count * kMacBytes);
            }
            card->MulticastCount = count;
            *BytesRead = length;
            return NDIS_STATUS_SUCCESS;
        }
        case OID_802_11_ADD_WEP: {
            const NDIS_STATUS status = cmdAddWEP(card, buffer, length);
            if (status == NDIS_STATUS_SUCCESS) {
                *BytesRead = length;
            }
            return status;
        }
        case OID_802_11_REMOVE_WEP: {
            const NDIS_STATUS status = cmdRemoveWEP(card);
            if (status == NDIS_STATUS_SUCCESS) {
                *BytesRead = length;
            }
            return status;
        }
        default:
            return NDIS_STATUS_INVALID_OID;
    }
}

}  // namespace corvex::driver
