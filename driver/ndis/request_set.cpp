// The standard sets: packet filter, lookahead, multicast list, and the keys
// added and removed through the 802.11 requests.
#include <algorithm>
#include <cstddef>
#include <span>

#include "driver/hw/rid.h"
#include "driver/ndis/request_internal.h"

namespace corvex::driver {

namespace {

constexpr ULONG kUnsupportedFilterBits = 0xF070;

// The key request's head (NDIS_802_11_WEP): Length, KeyIndex, KeyLength.
constexpr ULONG kWepHeaderBytes = offsetof(NDIS_802_11_WEP, KeyMaterial);
constexpr ULONG kTransmitKeyBit = 0x80000000;
constexpr ULONG kKeyRecordBytes = WepKeyRecord::kSize;

std::span<const std::uint8_t> KeyMaterial(const UCHAR* buffer, ULONG keyLength) {
    return {buffer + kWepHeaderBytes, keyLength};
}

}  // namespace

NDIS_STATUS cmdAddWEP(_CARD* card, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kWepHeaderBytes) {
        return NDIS_STATUS_INVALID_DATA;
    }
    const ULONG requestLength = loadLe32(buffer + offsetof(NDIS_802_11_WEP, Length));
    const ULONG index = loadLe32(buffer + offsetof(NDIS_802_11_WEP, KeyIndex));
    const ULONG keyLength = loadLe32(buffer + offsetof(NDIS_802_11_WEP, KeyLength));
    if ((index & ~kTransmitKeyBit) > 3 || keyLength < 1 || keyLength > WepKeyRecord::kMaxKey ||
        length < kWepHeaderBytes + keyLength) {
        return NDIS_STATUS_INVALID_DATA;
    }
    // The Length field says how much of the buffer is the request: it must
    // cover the key it announces and stay inside what the caller handed over,
    // or the record would carry bytes the caller never sent.
    if (requestLength < kWepHeaderBytes + keyLength || requestLength > length) {
        return NDIS_STATUS_INVALID_DATA;
    }
    if (card->FirmwareUpdateMode) {
        // The update engine owns the adapter: no record goes to it now.
        return NDIS_STATUS_ADAPTER_NOT_READY;
    }
    WepKeyRecord record;
    record.setKeyIndex(static_cast<USHORT>(index & 0x0F));
    record.setMacAddress(WepKeyRecord::kEntryAddress);
    record.setKey(KeyMaterial(buffer, keyLength));
    // As many bytes as the request says, never more than the record holds.
    const ULONG transfer = std::min(requestLength, kKeyRecordBytes);
    if (!RidSetIgnoreMAC(card, rid::kFirstWepKey, record.data(), transfer)) {
        return NDIS_STATUS_NOT_SUPPORTED;
    }
    if (index & kTransmitKeyBit) {
        // The same entry turned into the transmit-key selector; the key
        // length and bytes stay as they were.
        record.setKeyIndex(WepKeyRecord::kSelectorIndex);
        record.setMacAddress(MacAddress{});
        record.setTransmitKeyIndex(static_cast<USHORT>(index & 0x7F));
        if (!RidSetIgnoreMAC(card, rid::kFirstWepKey, record.data(), transfer)) {
            return NDIS_STATUS_NOT_ACCEPTED;
        }
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS cmdRemoveWEP(_CARD* card) {
    if (card->FirmwareUpdateMode) {
        return NDIS_STATUS_ADAPTER_NOT_READY;
    }
    for (USHORT index = 0; index < WepKeyRecord::kSharedKeys; ++index) {
        const WepKeyRecord record = WepKeyRecord::cleared(index);
        if (!RidSetIgnoreMAC(card, rid::kFirstWepKey, record.data(), kKeyRecordBytes)) {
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
            card->PacketFilter = loadLe32(buffer);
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
            const ULONG value = loadLe32(buffer);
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
