/*
 * Answers NDIS query and set requests for the adapter. cbQueryInformation first builds a standard
 * answer in a local buffer (StandardAnswer). A code with no standard answer goes to ExtendedOids,
 * whose private handlers (PrivateRequest) report their outcome as a signed count stored in
 * BytesWritten while the NDIS status stays success. Most private handlers wake the adapter with
 * cmdAwaken before any record, register or flash access, and return a distinct code when that
 * fails. cbSetInformation keeps the packet filter, lookahead and multicast list that the receive
 * path reads, and writes the WEP key records.
 */
#include "driver/ndis/request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/globals.h"
#include "driver/hw/cmd.h"
#include "driver/hw/control.h"
#include "driver/hw/rid.h"
#include "driver/hw/x200.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/firmware_update.h"
#include "driver/ndis/link.h"
#include "driver/ndis/request_area.h"

namespace corvex::driver {

// Holds 88 codes, 352 bytes. The static_assert and kMaxAnswerBytes both depend on this size, so
// adding or removing a code means changing both.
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

// Returns the size in bytes, not the count, because it is the answer length of the supported-list
// query.
ULONG GetSupOidSize() {
    return sizeof(SkylaneSupportedOids);
}
static_assert(sizeof(SkylaneSupportedOids) == 352);

namespace {

constexpr ULONG kMaxLookahead = 242;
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
constexpr ULONG kUnsupportedFilterBits = 0xF070;
constexpr ULONG kStayAwakeSeconds = 3;
constexpr ULONG kAuxMemoryBytes = 0x20000;

// Status record offsets the requests use.
constexpr ULONG kStatusModeFlags = 8;
constexpr ULONG kStatusRawSignal = 12;
constexpr ULONG kStatusBssid = 64;
constexpr USHORT kModeAssociated = 0x0020;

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

// WEP key record.
constexpr USHORT RID_KEY_TEMPORARY = 0xFF15;
constexpr ULONG kKeyRecordBytes = 25;
constexpr ULONG kKeyBytes = 13;
constexpr ULONG kWepHeaderBytes = 12;  // Length, KeyIndex, KeyLength
constexpr ULONG kTransmitKeyBit = 0x80000000;
constexpr USHORT kKeySelectorIndex = 0xFFFF;

// Record and range request buffers.
constexpr ULONG kRecordBufferBytes = 10;
constexpr ULONG kRangeBufferBytes = 12;

// PC Card soft reset through the Configuration Option Register.
constexpr UCHAR COR_SOFT_RESET = 0x80;
constexpr ULONG kSoftResetHoldMs = 50;
constexpr ULONG kSoftResetSettleMs = 700;

// Little-endian: the bytes 34 12 read as 0x1234. GetU32 likewise reads four bytes, least
// significant first.
USHORT GetU16(const UCHAR* p) {
    return static_cast<USHORT>(p[0] | (p[1] << 8));
}
ULONG GetU32(const UCHAR* p) {
    return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) |
           (static_cast<ULONG>(p[2]) << 16) | (static_cast<ULONG>(p[3]) << 24);
}
void PutU16(UCHAR* p, USHORT v) {
    p[0] = static_cast<UCHAR>(v);
    p[1] = static_cast<UCHAR>(v >> 8);
}
void PutU32(UCHAR* p, ULONG v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<UCHAR>(v >> (8 * i));
    }
}

// The adapter a request is for. NDIS hands the adapter's own context; a null
// context (the Windows 9x companion driver) means the first AdapterArray
// entry, which must be there.
PCARD SelectAdapter(NDIS_HANDLE context) {
    // AdapterArray[0] may itself be null; both request handlers check the result before use.
    if (context == nullptr) {
        return AdapterArray[0];
    }
    return static_cast<PCARD>(context);
}

bool CsCardNotReady(const _CARD* card) {
    return card->CsManaged && card->CsRemoved;
}

bool StatusRead(_CARD* card, UCHAR* status) {
    return cmdStatusGet(card, status);
}

// Link speed: the status record's rate × 5000; the last value when the
// record cannot be read.
ULONG QueryLinkSpeed(_CARD* card) {
    // The link speed is never reported as 0. A card-services card that is not ready, or a speed
    // still 0, reports 1. Otherwise a status rate of 22 gives 22 × 5000 = 110000.
    if (CsCardNotReady(card)) {
        return 1;
    }
    UpdateLinkSpeed(card);
    return card->LinkSpeed == 0 ? 1 : card->LinkSpeed;
}

ULONG MediaState(const _CARD* card) {
    return MediaConnected(card) ? NdisMediaStateConnected : NdisMediaStateDisconnected;
}

// Result of a private request.
NDIS_STATUS Result(PULONG written, LONG value) {
    *written = static_cast<ULONG>(value);
    // The NDIS status is always success; negative private codes arrive in BytesWritten as their
    // unsigned bit pattern, so callers read the outcome from there.
    return NDIS_STATUS_SUCCESS;
}

// A record read into the information buffer: `size` bytes, -1 on failure or
// when the buffer is shorter.
LONG ReadInto(_CARD* card, bool (*get)(_CARD*, UCHAR*), UCHAR* buffer, ULONG length, ULONG size) {
    // The length check comes before the wake-up, so a short buffer fails without touching the
    // adapter.
    if (buffer == nullptr || length < size) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    return get(card, buffer) ? static_cast<LONG>(size) : PRIVATE_FAILED;
}

// A record written from the information buffer.
template <typename Write>
LONG WriteFrom(_CARD* card, Write write, const UCHAR* buffer, ULONG length, ULONG size) {
    if (buffer == nullptr || length < size) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    return write(card, buffer) ? static_cast<LONG>(size) : PRIVATE_FAILED;
}

// A text keyword or version, zero-terminated, cut to the buffer.
LONG CopyText(const char* text, ULONG textLength, UCHAR* buffer, ULONG length) {
    // One byte is kept for the terminator: a 10-character text into a 6-byte buffer copies 5
    // characters, writes 0 at offset 5 and returns 5.
    if (buffer == nullptr || length == 0) {
        return PRIVATE_FAILED;
    }
    const ULONG n = std::min(textLength, length - 1);
    NdisMoveMemory(buffer, text, n);
    buffer[n] = 0;
    return static_cast<LONG>(n);
}

LONG ReturnU32(UCHAR* buffer, ULONG length, ULONG value) {
    if (buffer == nullptr || length < 4) {
        return PRIVATE_FAILED;
    }
    PutU32(buffer, value);
    return 4;
}

// 0xFF01001D, 0xFF01001E, 0xFF010030: a record to or from the caller's data
// area, through a bounce buffer rounded up to whole words so that the odd
// record length's extra byte never reaches the caller's memory.
LONG RecordRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    // The request buffer holds the caller's address (u32), the byte count (u32) and the record id
    // (u16), 10 bytes in all. Only 0xFF01001D reads, and neither write form may replace
    // RID_CONFIG.
    if (buffer == nullptr || length < kRecordBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG address = GetU32(buffer);
    const ULONG bytes = GetU32(buffer + 4);
    const USHORT rid = GetU16(buffer + 8);
    const bool read = oid == 0xFF01001D;
    if (!read && rid == RID_CONFIG) {
        return PRIVATE_FAILED;
    }
    UCHAR* area = CallerMemoryAt(address, bytes);
    if (area == nullptr) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    // An odd count of 7 gets an 8-byte bounce buffer. It is zeroed, so the pad byte sent on a
    // write is 0, and only the 7 asked-for bytes are moved either way. A count of 0 returns 0
    // after the wake-up, with no record transfer.
    const ULONG rounded = bytes + (bytes & 1);
    PVOID bounce = nullptr;
    NDIS_PHYSICAL_ADDRESS highest{-1};
    if (rounded == 0 || NdisAllocateMemory(&bounce, rounded, 0, highest) != NDIS_STATUS_SUCCESS ||
        bounce == nullptr) {
        return rounded == 0 ? 0 : PRIVATE_FAILED;
    }
    UCHAR* b = static_cast<UCHAR*>(bounce);
    NdisZeroMemory(b, rounded);
    bool ok = false;
    if (read) {
        ok = RidGet(card, rid, b, rounded);
        if (ok) {
            NdisMoveMemory(area, b, bytes);
        }
    } else {
        NdisMoveMemory(b, area, bytes);
        // 0xFF01001E writes through RidSet with its flag set. 0xFF010030 goes through
        // RidSetIgnoreMAC.
        ok = oid == 0xFF01001E ? RidSet(card, rid, b, bytes, true)
                               : RidSetIgnoreMAC(card, rid, b, bytes);
    }
    NdisFreeMemory(bounce, rounded, 0);
    return ok ? static_cast<LONG>(bytes) : PRIVATE_FAILED;
}

// 0xFF010025 to 0xFF010028: registers or auxiliary memory to or from the
// caller's data area; the range must lie inside the register block or the
// auxiliary memory.
LONG RangeRequest(_CARD* card, NDIS_OID oid, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kRangeBufferBytes) {
        return PRIVATE_FAILED;
    }
    const ULONG start = GetU32(buffer);
    const ULONG address = GetU32(buffer + 4);
    // The request buffer holds the start offset, the caller's address and the count, each u32.
    // Only the count's low 16 bits are used, so 0x10010 moves 0x10 bytes.
    const ULONG count = GetU32(buffer + 8) & 0xFFFF;
    const bool registers = oid == 0xFF010025 || oid == 0xFF010026;
    const ULONG limit = registers ? kIoLength : kAuxMemoryBytes;
    // Written as a subtraction so that start + count cannot wrap. Against the 0x20000 auxiliary
    // limit, start 0x1FFF0 with count 0x20 fails, because only 0x10 bytes remain.
    if (start > limit || count > limit - start) {
        return PRIVATE_FAILED;
    }
    UCHAR* area = CallerMemoryAt(address, count);
    if (area == nullptr) {
        return PRIVATE_FAILED;
    }
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    switch (oid) {
        case 0xFF010025:
            if (!X200ReadBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        case 0xFF010026:
            if (!X200WriteBytes(card, area, start, count)) {
                return PRIVATE_FAILED;
            }
            break;
        // The auxiliary transfers report no result, so once the range is accepted they always
        // return the full count.
        case 0xFF010027:
            X200ReadAuxBytes(card, area, start, count);
            break;
        default:
            X200WriteAuxBytes(card, area, start, count);
            break;
    }
    return static_cast<LONG>(count);
}

// 0xFF010019: the PC Card soft reset. Without an attribute window nothing is
// touched and the request fails.
LONG SoftReset(_CARD* card) {
    if (!cmdAwaken(card)) {
        return PRIVATE_CANNOT_WAKE;
    }
    if (!card->AttributeMapped) {
        return PRIVATE_FAILED;
    }
    // The reset bit is held for 50 ms, cleared, and given 700 ms to settle. The register is then
    // set to COR_LEVEL_INDEX5 with a further 50 ms pause.
    AttributeWrite(card, ATTR_COR, COR_SOFT_RESET);
    StallMilliseconds(kSoftResetHoldMs);
    AttributeWrite(card, ATTR_COR, 0x00);
    StallMilliseconds(kSoftResetSettleMs);
    AttributeWrite(card, ATTR_COR, COR_LEVEL_INDEX5);
    StallMilliseconds(kSoftResetHoldMs);
    return 0;
}

LONG PrivateRequest(_CARD* card, NDIS_OID oid, UCHAR* buffer, ULONG length, bool* known) {
    *known = true;
    // `known` stays true for every listed code, including the ones that do nothing or are
    // unsupported. Only the default case clears it, and only then does the request fail as an
    // unknown OID.
    switch (oid) {
        case 0xFF000003:
        case 0xFF000004: {
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            const bool on = oid == 0xFF000003;
            // TransmitEnabled follows the request even when the enable or disable command then
            // fails.
            card->TransmitEnabled = on ? TRUE : FALSE;
            return (on ? cmdEnable(card) : cmdDisable(card)) ? 0 : PRIVATE_FAILED;
        }
        case 0xFF000005:
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return ReturnU32(buffer, length, card->MacEnabled ? 1 : 0);
        case 0xFF000006:
            return CopyText(Ver_FileVersionStr, static_cast<ULONG>(std::strlen(Ver_FileVersionStr)),
                            buffer, length);
        case 0xFF01001F:
            return CopyText(card->FormFactor,
                            static_cast<ULONG>(strnlen(card->FormFactor, kFormFactorChars)), buffer,
                            length);
        case 0xFF000007:
        case 0xFF010005:
        case 0xFF010002:
        case 0xFF000008:
        case 0xFF010004: {
            // The BSSID forms return the 6 bytes at status offset 64. 0xFF010002 returns the raw
            // signal word. The rest return 1 when the associated bit is set in the mode flags,
            // else 0.
            const bool bssid = oid == 0xFF000008 || oid == 0xFF010004;
            const ULONG size = bssid ? kMacBytes : 4;
            if (buffer == nullptr || length < size) {
                return PRIVATE_FAILED;
            }
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            UCHAR status[kStatusBytes];
            if (!StatusRead(card, status)) {
                return PRIVATE_FAILED;
            }
            if (bssid) {
                NdisMoveMemory(buffer, status + kStatusBssid, kMacBytes);
                return static_cast<LONG>(kMacBytes);
            }
            if (oid == 0xFF010002) {
                return ReturnU32(buffer, length, GetU16(status + kStatusRawSignal));
            }
            return ReturnU32(buffer, length,
                             (GetU16(status + kStatusModeFlags) & kModeAssociated) ? 1 : 0);
        }
        case 0xFF000009:
        case 0xFF010008:
            return ReadInto(card, cmdConfigGet, buffer, length, kConfigBytes);
        case 0xFF00000A:
        case 0xFF010009:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdConfigSet(c, b, true); }, buffer,
                length, kConfigBytes);
        case 0xFF00000B:
        case 0xFF01000F:
            return ReadInto(card, cmdStatusGet, buffer, length, kStatusBytes);
        case 0xFF00000C:
        case 0xFF01000E:
            return ReadInto(card, cmdStatisticsGet, buffer, length, kStatistics16Bytes);
        case 0xFF00000D:
        case 0xFF010010:
            return ReadInto(card, cmdStatisticsClear, buffer, length, kStatistics16Bytes);
        case 0xFF010001:
        case 0xFF010003:
        case 0xFF010007:
            return PRIVATE_NOT_SUPPORTED;
        case 0xFF010006:
            if (buffer == nullptr || length < kSsidBytes) {
                return PRIVATE_FAILED;
            }
            // The SSID keyword's bytes as the card holds them, read with no adapter access and no
            // wake-up.
            NdisMoveMemory(buffer, card->Ssid1, kSsidBytes);
            return static_cast<LONG>(kSsidBytes);
        case 0xFF01000A:
            return ReadInto(card, cmdAPsGet, buffer, length, kApListBytes);
        case 0xFF01000B:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdAPsSet(c, b, true); }, buffer,
                length, kApListBytes);
        case 0xFF01000C:
            return ReadInto(card, cmdSSIDGet, buffer, length, kSsidListBytes);
        case 0xFF01000D:
            return WriteFrom(
                card, [](_CARD* c, const UCHAR* b) { return cmdSSIDSet(c, b, true); }, buffer,
                length, kSsidListBytes);
        case 0xFF010011:
            return ReadInto(card, cmdCapsGet, buffer, length, kCapsBytes);
        case 0xFF010012:
        case 0xFF010020:
        // Accepted with a result of 0 and nothing done.
        case 0xFF010021:
            return 0;
        case 0xFF010013:
            if (!cmdAwaken(card)) {
                return PRIVATE_CANNOT_WAKE;
            }
            return FlashInit(card);
        case 0xFF010014: {
            if (buffer == nullptr || length < 12) {
                return PRIVATE_FAILED;
            }
            ULONG status[3];
            // FlashGetStatus fills three words, returned as three little-endian u32 values in 12
            // bytes.
            FlashGetStatus(card, status);
            for (int i = 0; i < 3; ++i) {
                PutU32(buffer + 4 * i, status[i]);
            }
            return 12;
        }
        case 0xFF010015:
            // A block outside an update is refused before the update engine sees it.
            if (!card->FirmwareUpdateMode) {
                return PRIVATE_NO_UPDATE;
            }
            return FlashCopyNextBlock(card, buffer, length);
        case 0xFF010016:
            return FlashStart(card);
        case 0xFF010017:
        case 0xFF010018:
            return ReturnU32(buffer, length, card->CardType);
        case 0xFF010019:
            return SoftReset(card);
        case 0xFF01001A:
            return ReturnU32(buffer, length, IsCardInserted(card) ? 1 : 0);
        case 0xFF01001B:
            return ReadInto(card, cmdStatistics32Get, buffer, length, kStatistics32Bytes);
        case 0xFF01001C:
            return ReadInto(card, cmdStatistics32Clear, buffer, length, kStatistics32Bytes);
        case 0xFF01001D:
        case 0xFF01001E:
        case 0xFF010030:
            return RecordRequest(card, oid, buffer, length);
        case 0xFF010022:
            return ReturnU32(buffer, length, card->Awake ? 1 : 0);
        case 0xFF010023:
            if (buffer == nullptr || length < 4) {
                return PRIVATE_FAILED;
            }
            // Any nonzero value asks for kStayAwakeSeconds (3); zero clears the request.
            card->StayAwake = GetU32(buffer) != 0 ? kStayAwakeSeconds : 0;
            return 0;
        case 0xFF010024:
            // The driver never lets the host sleep.
            return ReturnU32(buffer, length, 0);
        case 0xFF010025:
        case 0xFF010026:
        case 0xFF010027:
        case 0xFF010028:
            return RangeRequest(card, oid, buffer, length);
        case 0xFF010029:
            return ReadInto(card, EEReadConfig, buffer, length, kConfigBytes);
        case 0xFF01002A:
            return WriteFrom(card, EEWriteConfig, buffer, length, kConfigBytes);
        case 0xFF01002B:
            return ReadInto(card, EEReadAPS, buffer, length, kApListBytes);
        case 0xFF01002C:
            return WriteFrom(card, EEWriteAPS, buffer, length, kApListBytes);
        case 0xFF01002D:
            return ReadInto(card, EEReadSSIDS, buffer, length, kSsidListBytes);
        case 0xFF01002E:
            return WriteFrom(card, EEWriteSSIDS, buffer, length, kSsidListBytes);
        case 0xFF01002F:
            // A null or empty buffer asks for the size: the result is sizeof(_CARD) with nothing
            // copied. A nonzero but shorter buffer fails.
            if (buffer == nullptr || length == 0) {
                return static_cast<LONG>(sizeof(_CARD));
            }
            if (length < sizeof(_CARD)) {
                return PRIVATE_FAILED;
            }
            NdisMoveMemory(buffer, card, sizeof(_CARD));
            return static_cast<LONG>(sizeof(_CARD));
        default:
            *known = false;
            return 0;
    }
}

// The standard query answers. `answer` gets at most `room` bytes; returns the
// answer's size, or 0 for a code that is not a standard query.
ULONG StandardAnswer(_CARD* card, NDIS_OID oid, UCHAR* answer, ULONG room) {
    (void)room;
    // Writes a 32-bit answer little-endian and reports 4 bytes. `room` is not checked, because
    // answer is sized for the largest case, the 352-byte supported list.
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
            // The hardware is reported ready exactly when IsCardInserted says the card is there;
            // no adapter state beyond that is consulted.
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
            // The vendor ID is the first three bytes of the permanent address followed by a zero
            // byte.
            NdisMoveMemory(answer, card->PermanentAddress, 3);
            answer[3] = 0;
            return 4;
        case OID_GEN_VENDOR_DESCRIPTION: {
            char text[64];
            const int n = std::snprintf(text, sizeof(text), "Skylane %.*s Wireless LAN Adapter.",
                                        static_cast<int>(kModelNameChars), card->ModelName);
            // The size includes the terminator. Model "RM7300" gives "Skylane RM7300 Wireless LAN
            // Adapter.", 36 characters and 37 bytes.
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
            // The transmit and receive OK counts are the values from the last refresh; only the
            // error and collision queries refresh first.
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
            // 0 means no standard answer; every standard case returns at least 2 bytes, so the
            // value cannot be mistaken for an empty answer.
            return 0;
    }
}

// Largest standard answer: the supported list.
constexpr ULONG kMaxAnswerBytes = 352;

}  // namespace

void UpdateCounters(_CARD* card) {
    // A sleeping adapter is not woken: the counters keep their last values until a query finds it
    // awake.
    if (!card->Awake) {
        return;
    }
    UCHAR stats[kStatistics32Bytes];
    if (!cmdStatistics32Get(card, stats)) {
        return;
    }
    auto at = [&](ULONG offset) { return GetU32(stats + offset); };
    // Transmit and receive OK each sum the multicast, broadcast and unicast counts. An unreadable
    // record leaves every counter unchanged.
    card->XmitOk = at(kStatTxMulticast) + at(kStatTxBroadcast) + at(kStatTxUnicast);
    card->XmitError = at(kStatTxFailures);
    card->RcvOk = at(kStatRxMulticast) + at(kStatRxBroadcast) + at(kStatRxUnicast);
    card->RcvError = at(kStatRxDiscards);
    card->RcvNoBuffer = at(kStatOverruns);
    card->OneCollision = at(kStatOneCollision);
    card->MoreCollisions = at(kStatMoreCollisions);
}

NDIS_STATUS ExtendedOids(_CARD* card, NDIS_OID Oid, PVOID InformationBuffer,
                         ULONG InformationBufferLength, PULONG BytesWritten, PULONG BytesNeeded) {
    *BytesNeeded = 0;
    *BytesWritten = 0;
    bool known = false;
    // A zero length turns the buffer into null, so every private handler's null check also covers
    // an empty buffer. BytesNeeded stays 0 for all private codes.
    UCHAR* buffer = InformationBufferLength != 0 ? static_cast<UCHAR*>(InformationBuffer) : nullptr;
    const LONG result = PrivateRequest(card, Oid, buffer, InformationBufferLength, &known);
    if (!known) {
        return NDIS_STATUS_INVALID_OID;
    }
    return Result(BytesWritten, result);
}

NDIS_STATUS cbQueryInformation(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                               PVOID InformationBuffer, ULONG InformationBufferLength,
                               PULONG BytesWritten, PULONG BytesNeeded) {
    PCARD card = SelectAdapter(MiniportAdapterContext);
    // A null context with no first adapter fails before BytesWritten or BytesNeeded is touched.
    if (card == nullptr) {
        return NDIS_STATUS_INVALID_OID;
    }
    *BytesWritten = 0;
    *BytesNeeded = 0;
    UCHAR answer[kMaxAnswerBytes];
    // The answer is built before the caller's length is checked, so counter refreshes and status
    // reads happen even for a request that then fails. A short buffer gets the exact size in
    // BytesNeeded.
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

NDIS_STATUS cmdAddWEP(_CARD* card, const UCHAR* buffer, ULONG length) {
    if (buffer == nullptr || length < kWepHeaderBytes) {
        return NDIS_STATUS_INVALID_DATA;
    }
    // The request holds the total length, the key index and the key length (u32 each), then the
    // key bytes from offset 12. Index bits other than bit 31 may not exceed 3, and a key is 1 to
    // 13 bytes long.
    const ULONG requestLength = GetU32(buffer);
    const ULONG index = GetU32(buffer + 4);
    const ULONG keyLength = GetU32(buffer + 8);
    if ((index & ~kTransmitKeyBit) > 3 || keyLength < 1 || keyLength > kKeyBytes ||
        length < kWepHeaderBytes + keyLength) {
        return NDIS_STATUS_INVALID_DATA;
    }
    // Record layout: length word 25, key index (low 4 bits) at 2, byte 4 set to 1, key length at
    // 10, key bytes from 12.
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
    // For a transmit key a second record is written with index 0xFFFF, bytes 4 to 9 zeroed and
    // byte 4 set to the key number. Index 0x80000002 stores key 2, then selects 2. A failure here
    // gives a different status from the first write.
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
    // Writes an empty key record for each of indexes 0 to 3 and stops at the first one the adapter
    // refuses.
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
            // The filter is stored even when it carries one of the unsupported bits; such a value
            // is still answered NOT_SUPPORTED, with BytesRead 4.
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
            // A lookahead above 242 is refused and the old value kept.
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
            // Entries beyond kMulticastListSize are dropped while BytesRead still reports the
            // whole buffer. An empty buffer clears the list by setting the count to 0.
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
