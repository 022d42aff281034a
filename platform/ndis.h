// Our NDIS: the calls a miniport driver makes on its host environment (ports,
// stalls, configuration, registration, timers, indications, error log), with
// the host's own names and shapes. The user-space host in platform/ndishost
// implements them over the machine's buses and the clock.
//
// The declarations follow the NDIS 4.0 miniport interface as a driver of that
// generation sees it: the same call names, argument orders and values, so the
// driver reads as it would on the real system. Where the host differs from the
// real one, the comment beside the call says how.
//
// Every call runs on the host's thread, inside the adapter's serialized
// context (a handler, a deferred interrupt run or a timer callback), except
// where the comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvex::ndis {

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using BOOLEAN = std::uint8_t;
using WCHAR = char16_t;
using PVOID = void*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PUINT = UINT*;
using PULONG = ULONG*;
using PBOOLEAN = BOOLEAN*;
using PWSTR = WCHAR*;
using NDIS_HANDLE = void*;
using PNDIS_HANDLE = NDIS_HANDLE*;
using NDIS_STATUS = std::uint32_t;
using PNDIS_STATUS = NDIS_STATUS*;
using NDIS_OID = std::uint32_t;
using NDIS_ERROR_CODE = std::uint32_t;
using NTSTATUS = std::uint32_t;

// Skipped when another header has already defined them as macros.
#ifndef TRUE
inline constexpr BOOLEAN TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOLEAN FALSE = 0;
#endif

// Results of DriverEntry.
inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = 0xC0000001;

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------

inline constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0x00000000;
inline constexpr NDIS_STATUS NDIS_STATUS_PENDING = 0x00000103;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_RECOGNIZED = 0x00010001;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_COPIED = 0x00010002;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_ACCEPTED = 0x00010003;
inline constexpr NDIS_STATUS NDIS_STATUS_ONLINE = 0x40010003;
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_START = 0x40010004;
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_END = 0x40010005;
inline constexpr NDIS_STATUS NDIS_STATUS_MEDIA_CONNECT = 0x4001000B;
inline constexpr NDIS_STATUS NDIS_STATUS_MEDIA_DISCONNECT = 0x4001000C;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_RESETTABLE = 0x80010001;
inline constexpr NDIS_STATUS NDIS_STATUS_FAILURE = 0xC0000001;
inline constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = 0xC000009A;
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = 0xC00000BB;
inline constexpr NDIS_STATUS NDIS_STATUS_CLOSING = 0xC0010002;
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = 0xC0010004;
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = 0xC0010005;
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_FOUND = 0xC0010006;
inline constexpr NDIS_STATUS NDIS_STATUS_OPEN_FAILED = 0xC0010007;
inline constexpr NDIS_STATUS NDIS_STATUS_DEVICE_FAILED = 0xC0010008;
inline constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_FULL = 0xC0010009;
inline constexpr NDIS_STATUS NDIS_STATUS_REQUEST_ABORTED = 0xC001000C;
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_IN_PROGRESS = 0xC001000D;
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_PACKET = 0xC001000F;
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = 0xC0010011;
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = 0xC0010014;
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = 0xC0010015;
inline constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = 0xC0010016;
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = 0xC0010017;
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_REMOVED = 0xC0010018;
inline constexpr NDIS_STATUS NDIS_STATUS_UNSUPPORTED_MEDIA = 0xC0010019;
inline constexpr NDIS_STATUS NDIS_STATUS_RESOURCE_CONFLICT = 0xC001001E;

// ---------------------------------------------------------------------------
// Error log codes (NdisWriteErrorLogEntry); each is a system event code.
// ---------------------------------------------------------------------------

inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_RESOURCE_CONFLICT = 0xC0001388;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_OUT_OF_RESOURCES = 0xC0001389;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_HARDWARE_FAILURE = 0xC000138A;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_ADAPTER_NOT_FOUND = 0xC000138B;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INTERRUPT_CONNECT = 0xC000138C;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_DRIVER_FAILURE = 0xC000138D;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_BAD_VERSION = 0xC000138E;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_TIMEOUT = 0x8000138F;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_NETWORK_ADDRESS = 0xC0001390;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION = 0xC0001391;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER = 0xC0001392;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER = 0xC0001393;
inline constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS = 0xC0001394;

// ---------------------------------------------------------------------------
// Object identifiers (information requests)
// ---------------------------------------------------------------------------

// General, required.
inline constexpr NDIS_OID OID_GEN_SUPPORTED_LIST = 0x00010101;
inline constexpr NDIS_OID OID_GEN_HARDWARE_STATUS = 0x00010102;
inline constexpr NDIS_OID OID_GEN_MEDIA_SUPPORTED = 0x00010103;
inline constexpr NDIS_OID OID_GEN_MEDIA_IN_USE = 0x00010104;
inline constexpr NDIS_OID OID_GEN_MAXIMUM_LOOKAHEAD = 0x00010105;
inline constexpr NDIS_OID OID_GEN_MAXIMUM_FRAME_SIZE = 0x00010106;
inline constexpr NDIS_OID OID_GEN_LINK_SPEED = 0x00010107;
inline constexpr NDIS_OID OID_GEN_TRANSMIT_BUFFER_SPACE = 0x00010108;
inline constexpr NDIS_OID OID_GEN_RECEIVE_BUFFER_SPACE = 0x00010109;
inline constexpr NDIS_OID OID_GEN_TRANSMIT_BLOCK_SIZE = 0x0001010A;
inline constexpr NDIS_OID OID_GEN_RECEIVE_BLOCK_SIZE = 0x0001010B;
inline constexpr NDIS_OID OID_GEN_VENDOR_ID = 0x0001010C;
inline constexpr NDIS_OID OID_GEN_VENDOR_DESCRIPTION = 0x0001010D;
inline constexpr NDIS_OID OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
inline constexpr NDIS_OID OID_GEN_CURRENT_LOOKAHEAD = 0x0001010F;
inline constexpr NDIS_OID OID_GEN_DRIVER_VERSION = 0x00010110;
inline constexpr NDIS_OID OID_GEN_MAXIMUM_TOTAL_SIZE = 0x00010111;
inline constexpr NDIS_OID OID_GEN_PROTOCOL_OPTIONS = 0x00010112;
inline constexpr NDIS_OID OID_GEN_MAC_OPTIONS = 0x00010113;
inline constexpr NDIS_OID OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
inline constexpr NDIS_OID OID_GEN_MAXIMUM_SEND_PACKETS = 0x00010115;
inline constexpr NDIS_OID OID_GEN_VENDOR_DRIVER_VERSION = 0x00010116;

// General statistics.
inline constexpr NDIS_OID OID_GEN_XMIT_OK = 0x00020101;
inline constexpr NDIS_OID OID_GEN_RCV_OK = 0x00020102;
inline constexpr NDIS_OID OID_GEN_XMIT_ERROR = 0x00020103;
inline constexpr NDIS_OID OID_GEN_RCV_ERROR = 0x00020104;
inline constexpr NDIS_OID OID_GEN_RCV_NO_BUFFER = 0x00020105;

// 802.3.
inline constexpr NDIS_OID OID_802_3_PERMANENT_ADDRESS = 0x01010101;
inline constexpr NDIS_OID OID_802_3_CURRENT_ADDRESS = 0x01010102;
inline constexpr NDIS_OID OID_802_3_MULTICAST_LIST = 0x01010103;
inline constexpr NDIS_OID OID_802_3_MAXIMUM_LIST_SIZE = 0x01010104;
inline constexpr NDIS_OID OID_802_3_RCV_ERROR_ALIGNMENT = 0x01020101;
inline constexpr NDIS_OID OID_802_3_XMIT_ONE_COLLISION = 0x01020102;
inline constexpr NDIS_OID OID_802_3_XMIT_MORE_COLLISIONS = 0x01020103;

// 802.11.
inline constexpr NDIS_OID OID_802_11_BSSID = 0x0D010101;
inline constexpr NDIS_OID OID_802_11_ADD_WEP = 0x0D010113;
inline constexpr NDIS_OID OID_802_11_REMOVE_WEP = 0x0D010114;

// OID_GEN_HARDWARE_STATUS answers.
inline constexpr ULONG NdisHardwareStatusReady = 0;
inline constexpr ULONG NdisHardwareStatusNotReady = 4;

// OID_GEN_MEDIA_CONNECT_STATUS answers.
inline constexpr ULONG NdisMediaStateConnected = 0;
inline constexpr ULONG NdisMediaStateDisconnected = 1;

// Packet filter bits (OID_GEN_CURRENT_PACKET_FILTER).
inline constexpr ULONG NDIS_PACKET_TYPE_DIRECTED = 0x00000001;
inline constexpr ULONG NDIS_PACKET_TYPE_MULTICAST = 0x00000002;
inline constexpr ULONG NDIS_PACKET_TYPE_ALL_MULTICAST = 0x00000004;
inline constexpr ULONG NDIS_PACKET_TYPE_BROADCAST = 0x00000008;
inline constexpr ULONG NDIS_PACKET_TYPE_SOURCE_ROUTING = 0x00000010;
inline constexpr ULONG NDIS_PACKET_TYPE_PROMISCUOUS = 0x00000020;
inline constexpr ULONG NDIS_PACKET_TYPE_SMT = 0x00000040;
inline constexpr ULONG NDIS_PACKET_TYPE_ALL_LOCAL = 0x00000080;
inline constexpr ULONG NDIS_PACKET_TYPE_GROUP = 0x00001000;
inline constexpr ULONG NDIS_PACKET_TYPE_ALL_FUNCTIONAL = 0x00002000;
inline constexpr ULONG NDIS_PACKET_TYPE_FUNCTIONAL = 0x00004000;
inline constexpr ULONG NDIS_PACKET_TYPE_MAC_FRAME = 0x00008000;

// OID_GEN_MAC_OPTIONS bits.
inline constexpr ULONG NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA = 0x00000001;
inline constexpr ULONG NDIS_MAC_OPTION_RECEIVE_SERIALIZED = 0x00000002;
inline constexpr ULONG NDIS_MAC_OPTION_TRANSFERS_NOT_PEND = 0x00000004;
inline constexpr ULONG NDIS_MAC_OPTION_NO_LOOPBACK = 0x00000008;

// OID_802_11_ADD_WEP buffer: key index bit 31 marks the transmit key.
struct NDIS_802_11_WEP {
    ULONG Length;  // of the whole structure
    ULONG KeyIndex;
    ULONG KeyLength;
    UCHAR KeyMaterial[1];  // KeyLength bytes
};
static_assert(offsetof(NDIS_802_11_WEP, KeyMaterial) == 12);

// ---------------------------------------------------------------------------
// Strings, addresses, media, buses
// ---------------------------------------------------------------------------

// A counted string. In the NT environment the characters are UTF-16 and the
// lengths count bytes. In the Windows 9x environment (keyword `Environment`
// 0) the host hands string *values* over as 8-bit characters packed into the
// same buffer (Length then counts those bytes); keyword names are always
// UTF-16.
struct NDIS_STRING {
    USHORT Length;         // bytes in use, no terminator counted
    USHORT MaximumLength;  // bytes of the buffer
    PWSTR Buffer;
};
using PNDIS_STRING = NDIS_STRING*;

// A constant NDIS_STRING from a narrow literal: NDIS_STRING_CONST("Keyword").
#define NDIS_STRING_CONST(x)                                                                 \
    ::corvex::ndis::NDIS_STRING {                                                            \
        static_cast<::corvex::ndis::USHORT>(sizeof(u"" x) - sizeof(char16_t)),               \
            static_cast<::corvex::ndis::USHORT>(sizeof(u"" x)), const_cast<char16_t*>(u"" x) \
    }

// Points `destination` at a zero-terminated UTF-16 text (no copy).
void NdisInitUnicodeString(PNDIS_STRING destination, const WCHAR* source);

// A 64-bit bus address (physical memory or port space).
struct NDIS_PHYSICAL_ADDRESS {
    LONGLONG QuadPart;
};
using PNDIS_PHYSICAL_ADDRESS = NDIS_PHYSICAL_ADDRESS*;

inline ULONG NdisGetPhysicalAddressLow(const NDIS_PHYSICAL_ADDRESS& a) {
    return static_cast<ULONG>(static_cast<std::uint64_t>(a.QuadPart) & 0xFFFFFFFFu);
}
inline ULONG NdisGetPhysicalAddressHigh(const NDIS_PHYSICAL_ADDRESS& a) {
    return static_cast<ULONG>(static_cast<std::uint64_t>(a.QuadPart) >> 32);
}
inline void NdisSetPhysicalAddressLow(NDIS_PHYSICAL_ADDRESS& a, ULONG low) {
    const auto high = static_cast<std::uint64_t>(a.QuadPart) & 0xFFFFFFFF00000000u;
    a.QuadPart = static_cast<LONGLONG>(high | low);
}
inline void NdisSetPhysicalAddressHigh(NDIS_PHYSICAL_ADDRESS& a, ULONG high) {
    const auto low = static_cast<std::uint64_t>(a.QuadPart) & 0xFFFFFFFFu;
    a.QuadPart = static_cast<LONGLONG>((static_cast<std::uint64_t>(high) << 32) | low);
}

enum NDIS_MEDIUM : UINT {
    NdisMedium802_3 = 0,
    NdisMedium802_5 = 1,
    NdisMediumFddi = 2,
    NdisMediumWan = 3,
    NdisMediumLocalTalk = 4,
    NdisMediumDix = 5,
    NdisMediumArcnetRaw = 6,
    NdisMediumArcnet878_2 = 7,
    NdisMediumAtm = 8,
    NdisMediumWirelessWan = 9,
    NdisMediumIrda = 10,
    NdisMediumMax = 11,
};
using PNDIS_MEDIUM = NDIS_MEDIUM*;

// Bus kinds, as the system numbers them (the `BusType` keyword holds one).
enum NDIS_INTERFACE_TYPE : UINT {
    NdisInterfaceInternal = 0,
    NdisInterfaceIsa = 1,
    NdisInterfaceEisa = 2,
    NdisInterfaceMca = 3,
    NdisInterfaceTurboChannel = 4,
    NdisInterfacePci = 5,
    NdisInterfacePcMcia = 8,
};

enum NDIS_INTERRUPT_MODE : UINT {
    NdisInterruptLevelSensitive = 0,
    NdisInterruptLatched = 1,
};

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

enum NDIS_PARAMETER_TYPE : UINT {
    NdisParameterInteger = 0,     // decimal text, or any REG_DWORD
    NdisParameterHexInteger = 1,  // hexadecimal text
    NdisParameterString = 2,
    NdisParameterMultiString = 3,
    NdisParameterBinary = 4,
};

// A value as NdisReadConfiguration returns it. ParameterType tells which
// member holds it: a REG_DWORD value always comes back as an integer, whatever
// type was asked for. The memory belongs to the configuration handle and
// stays valid until NdisCloseConfiguration.
struct NDIS_CONFIGURATION_PARAMETER {
    NDIS_PARAMETER_TYPE ParameterType;
    union {
        ULONG IntegerData;
        NDIS_STRING StringData;
    } ParameterData;
};
using PNDIS_CONFIGURATION_PARAMETER = NDIS_CONFIGURATION_PARAMETER*;

// Opens the adapter instance's keywords. `WrapperConfigurationContext` is the
// value handed to the Initialize handler.
void NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext);

// Reads one keyword. REG_DWORD: the number as stored. REG_SZ asked as
// NdisParameterInteger: read in base 10; as NdisParameterHexInteger: base 16
// (an optional "0x" is accepted); text that is not a number fails. REG_SZ
// asked as NdisParameterString: the text. Absent keyword: NDIS_STATUS_FAILURE.
void NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                           NDIS_PARAMETER_TYPE ParameterType);

// Writes one keyword: integers as REG_DWORD, strings as REG_SZ.
void NdisWriteConfiguration(PNDIS_STATUS Status, NDIS_HANDLE ConfigurationHandle,
                            PNDIS_STRING Keyword, PNDIS_CONFIGURATION_PARAMETER ParameterValue);

// Reads the `NetworkAddress` keyword (hexadecimal digits, two per byte) into
// bytes. The bytes belong to the configuration handle.
void NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle);

void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);

// ---------------------------------------------------------------------------
// Packets and buffers
// ---------------------------------------------------------------------------

// One piece of a packet's data: a run of bytes in host memory.
struct NDIS_BUFFER {
    NDIS_BUFFER* Next;
    PVOID VirtualAddress;
    UINT ByteOffset;  // offset of the data within its first page
    UINT Length;
};
using PNDIS_BUFFER = NDIS_BUFFER*;

struct NDIS_PACKET_PRIVATE {
    UINT PhysicalCount;  // physical pages spanned, valid when ValidCounts
    UINT Count;          // buffers, valid when ValidCounts
    PNDIS_BUFFER Head;
    PNDIS_BUFFER Tail;
    UINT TotalLength;  // valid when ValidCounts
    BOOLEAN ValidCounts;
    UCHAR Flags;
};

// A frame as a chain of buffers. MiniportReserved is the driver's while the
// packet is in its hands; ProtocolReserved belongs to whoever sent it.
struct NDIS_PACKET {
    NDIS_PACKET_PRIVATE Private;
    UCHAR MiniportReserved[16];
    UCHAR ProtocolReserved[16];
};
using PNDIS_PACKET = NDIS_PACKET*;
using PPNDIS_PACKET = NDIS_PACKET**;

inline constexpr UINT NDIS_PAGE_SIZE = 4096;

// Counts the packet's buffers, the physical pages they span and their total
// length (caching them in the packet); any out pointer may be null.
void NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount,
                     PNDIS_BUFFER* FirstBuffer, PUINT TotalPacketLength);
void NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length);
void NdisQueryBufferOffset(PNDIS_BUFFER Buffer, PUINT Offset, PUINT Length);
void NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer);

// ---------------------------------------------------------------------------
// Handlers and registration
// ---------------------------------------------------------------------------

using W_CHECK_FOR_HANG_HANDLER = BOOLEAN (*)(NDIS_HANDLE MiniportAdapterContext);
using W_DISABLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext);
using W_ENABLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext);
using W_HALT_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext);
using W_HANDLE_INTERRUPT_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext);
using W_INITIALIZE_HANDLER = NDIS_STATUS (*)(PNDIS_STATUS OpenErrorStatus,
                                             PUINT SelectedMediumIndex, PNDIS_MEDIUM MediumArray,
                                             UINT MediumArraySize,
                                             NDIS_HANDLE MiniportAdapterHandle,
                                             NDIS_HANDLE WrapperConfigurationContext);
using W_ISR_HANDLER = void (*)(PBOOLEAN InterruptRecognized, PBOOLEAN QueueMiniportHandleInterrupt,
                               NDIS_HANDLE MiniportAdapterContext);
using W_QUERY_INFORMATION_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE MiniportAdapterContext,
                                                    NDIS_OID Oid, PVOID InformationBuffer,
                                                    ULONG InformationBufferLength,
                                                    PULONG BytesWritten, PULONG BytesNeeded);
using W_RECONFIGURE_HANDLER = NDIS_STATUS (*)(PNDIS_STATUS OpenErrorStatus,
                                              NDIS_HANDLE MiniportAdapterContext,
                                              NDIS_HANDLE WrapperConfigurationContext);
using W_RESET_HANDLER = NDIS_STATUS (*)(PBOOLEAN AddressingReset,
                                        NDIS_HANDLE MiniportAdapterContext);
using W_SEND_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet,
                                       UINT Flags);
using W_SET_INFORMATION_HANDLER = NDIS_STATUS (*)(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                                  PVOID InformationBuffer,
                                                  ULONG InformationBufferLength, PULONG BytesRead,
                                                  PULONG BytesNeeded);
using W_TRANSFER_DATA_HANDLER = NDIS_STATUS (*)(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                                NDIS_HANDLE MiniportAdapterContext,
                                                NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                                UINT BytesToTransfer);
using W_RETURN_PACKET_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet);
using W_SEND_PACKETS_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext,
                                        PPNDIS_PACKET PacketArray, UINT NumberOfPackets);
using W_ALLOCATE_COMPLETE_HANDLER = void (*)(NDIS_HANDLE MiniportAdapterContext,
                                             PVOID VirtualAddress,
                                             PNDIS_PHYSICAL_ADDRESS PhysicalAddress, ULONG Length,
                                             PVOID Context);

// The miniport's characteristics, version 4.0 (3.0 drivers stop after
// TransferDataHandler). Handlers marked "may be null" are optional.
struct NDIS_MINIPORT_CHARACTERISTICS {
    UCHAR MajorNdisVersion;
    UCHAR MinorNdisVersion;
    UINT Reserved;
    W_CHECK_FOR_HANG_HANDLER CheckForHangHandler;         // may be null
    W_DISABLE_INTERRUPT_HANDLER DisableInterruptHandler;  // may be null
    W_ENABLE_INTERRUPT_HANDLER EnableInterruptHandler;    // may be null
    W_HALT_HANDLER HaltHandler;
    W_HANDLE_INTERRUPT_HANDLER HandleInterruptHandler;
    W_INITIALIZE_HANDLER InitializeHandler;
    W_ISR_HANDLER ISRHandler;
    W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
    W_RECONFIGURE_HANDLER ReconfigureHandler;  // may be null
    W_RESET_HANDLER ResetHandler;
    W_SEND_HANDLER SendHandler;
    W_SET_INFORMATION_HANDLER SetInformationHandler;
    W_TRANSFER_DATA_HANDLER TransferDataHandler;
    // NDIS 4.0 additions.
    W_RETURN_PACKET_HANDLER ReturnPacketHandler;          // may be null
    W_SEND_PACKETS_HANDLER SendPacketsHandler;            // may be null
    W_ALLOCATE_COMPLETE_HANDLER AllocateCompleteHandler;  // may be null
};
using PNDIS_MINIPORT_CHARACTERISTICS = NDIS_MINIPORT_CHARACTERISTICS*;

// The driver's entry point, called once by the host when it loads the
// miniport: DriverObject and RegistryPath are the host's, to be handed on to
// NdisInitializeWrapper. Returns STATUS_SUCCESS or STATUS_UNSUCCESSFUL.
// Defined by the driver.
NTSTATUS DriverEntry(PVOID DriverObject, PNDIS_STRING RegistryPath);

// Driver-wide registration, called from DriverEntry.
void NdisInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1,
                           PVOID SystemSpecific2, PVOID SystemSpecific3);
// Checks the version (4.0 or 3.0), the length and the required handlers;
// NDIS_STATUS_BAD_VERSION or NDIS_STATUS_BAD_CHARACTERISTICS otherwise.
NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                  PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                  UINT CharacteristicsLength);
void NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific);

// Called by the Initialize handler before it returns success: the context
// the host passes to every later handler, and the bus the adapter sits on.
void NdisMSetAttributes(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                        BOOLEAN BusMaster, NDIS_INTERFACE_TYPE AdapterType);

using ADAPTER_SHUTDOWN_HANDLER = void (*)(PVOID ShutdownContext);
// The handler runs when the system shuts down without halting the adapter.
void NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler);
void NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle);

// ---------------------------------------------------------------------------
// Ports, memory windows, PCI
// ---------------------------------------------------------------------------

// Port I/O: one access at a machine-wide port address.
void NdisRawReadPortUchar(ULONG port, UCHAR* data);
void NdisRawReadPortUshort(ULONG port, USHORT* data);
void NdisRawWritePortUchar(ULONG port, UCHAR data);
void NdisRawWritePortUshort(ULONG port, USHORT data);
// 16-bit string transfers: `count` words to or from one port as one block.
void NdisRawReadPortBufferUshort(ULONG port, USHORT* buffer, ULONG count);
void NdisRawWritePortBufferUshort(ULONG port, const USHORT* buffer, ULONG count);

// Claims ports [InitialPort, InitialPort + NumberOfPorts) for the adapter.
// Fails with NDIS_STATUS_RESOURCE_CONFLICT when another adapter holds any of
// them, NDIS_STATUS_FAILURE for ports the system board owns (below 0x100) or
// beyond 0xFFFF. Like the system, it does not check that a device answers
// there: a wrong base is found by the driver's own probe. *PortOffset is the
// port address to use (the same number on this platform).
NDIS_STATUS NdisMRegisterIoPortRange(PVOID* PortOffset, NDIS_HANDLE MiniportAdapterHandle,
                                     UINT InitialPort, UINT NumberOfPorts);
void NdisMDeregisterIoPortRange(NDIS_HANDLE MiniportAdapterHandle, UINT InitialPort,
                                UINT NumberOfPorts, PVOID PortOffset);

// Maps a window of bus memory. *VirtualAddress is a token for the window:
// pointer arithmetic inside [token, token + Length) is valid, and the
// NdisRead/WriteRegister calls turn such addresses back into bus accesses.
// The driver never dereferences it.
NDIS_STATUS NdisMMapIoSpace(PVOID* VirtualAddress, NDIS_HANDLE MiniportAdapterHandle,
                            NDIS_PHYSICAL_ADDRESS PhysicalAddress, UINT Length);
void NdisMUnmapIoSpace(NDIS_HANDLE MiniportAdapterHandle, PVOID VirtualAddress, UINT Length);

// Accesses inside a mapped window. An address outside every window reads all
// ones and ignores writes (and is logged by the host).
void NdisReadRegisterUchar(PUCHAR Register, PUCHAR Data);
void NdisReadRegisterUshort(PUSHORT Register, PUSHORT Data);
void NdisWriteRegisterUchar(PUCHAR Register, UCHAR Data);
void NdisWriteRegisterUshort(PUSHORT Register, USHORT Data);

// PCI configuration space of a slot on bus 0; the result is the number of
// bytes moved (0 for an empty slot).
ULONG NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                 PVOID Buffer, ULONG Length);
ULONG NdisWritePciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                  PVOID Buffer, ULONG Length);

// Resource descriptors, as the system describes an adapter's resources.
inline constexpr UCHAR CmResourceTypeNull = 0;
inline constexpr UCHAR CmResourceTypePort = 1;
inline constexpr UCHAR CmResourceTypeInterrupt = 2;
inline constexpr UCHAR CmResourceTypeMemory = 3;

struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;  // CmResourceType*
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            NDIS_PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        struct {
            ULONG Level;
            ULONG Vector;
            ULONG Affinity;
        } Interrupt;
        struct {
            NDIS_PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
    } u;
};

inline constexpr ULONG kNdisMaxResourceDescriptors = 8;

struct NDIS_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;  // descriptors in use
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[kNdisMaxResourceDescriptors];
};
using PNDIS_RESOURCE_LIST = NDIS_RESOURCE_LIST*;

// Reads the resources of the PCI adapter in the slot from its configuration
// space (base address registers in order, then the interrupt line). The list
// belongs to the host and stays valid until the adapter is halted. Fails
// with NDIS_STATUS_ADAPTER_NOT_FOUND for an empty slot.
NDIS_STATUS NdisMPciAssignResources(NDIS_HANDLE MiniportHandle, ULONG SlotNumber,
                                    PNDIS_RESOURCE_LIST* AssignedResources);

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

// Storage the driver keeps for its interrupt registration (usually inside its
// adapter state); the host owns the contents.
struct NDIS_MINIPORT_INTERRUPT {
    NDIS_HANDLE HostReserved;
    ULONG Vector;
    BOOLEAN Shared;
};
using PNDIS_MINIPORT_INTERRUPT = NDIS_MINIPORT_INTERRUPT*;

// Connects the adapter's ISR to the line. Fails with
// NDIS_STATUS_RESOURCE_CONFLICT when the line is taken and not shared.
NDIS_STATUS NdisMRegisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                   NDIS_HANDLE MiniportAdapterHandle, UINT InterruptVector,
                                   UINT InterruptLevel, BOOLEAN RequestIsr, BOOLEAN SharedInterrupt,
                                   NDIS_INTERRUPT_MODE InterruptMode);
void NdisMDeregisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt);

using SYNCHRONIZE_FUNCTION = BOOLEAN (*)(PVOID SynchronizeContext);
// Runs the function with the adapter's ISR held off; returns its result.
BOOLEAN NdisMSynchronizeWithInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                      SYNCHRONIZE_FUNCTION SynchronizeFunction,
                                      PVOID SynchronizeContext);

// ---------------------------------------------------------------------------
// Timers and stalls
// ---------------------------------------------------------------------------

using PNDIS_TIMER_FUNCTION = void (*)(PVOID SystemSpecific1, PVOID FunctionContext,
                                      PVOID SystemSpecific2, PVOID SystemSpecific3);

// Storage the driver keeps for a timer; the host owns the contents.
struct NDIS_MINIPORT_TIMER {
    NDIS_HANDLE HostReserved;
    PNDIS_TIMER_FUNCTION Function;
    PVOID Context;
};
using PNDIS_MINIPORT_TIMER = NDIS_MINIPORT_TIMER*;

void NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);
// Arms the timer once (re-arming a set timer moves it). The callback runs in
// the adapter's serialized context, never inside another handler.
void NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay);
// *TimerCancelled is TRUE when the timer was set and its callback will now
// not run, FALSE when it was not set (it never ran, or already ran).
void NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, PBOOLEAN TimerCancelled);
// The general names of the same two calls.
inline void NdisSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay) {
    NdisMSetTimer(Timer, MillisecondsToDelay);
}
inline void NdisCancelTimer(PNDIS_MINIPORT_TIMER Timer, PBOOLEAN TimerCancelled) {
    NdisMCancelTimer(Timer, TimerCancelled);
}

// Busy-waits `microseconds` on the host's clock. Events the adapter raises
// meanwhile are noted; the ISR runs only after the current handler returns.
void NdisStallExecution(UINT microseconds);

// ---------------------------------------------------------------------------
// Indications and completions (to the protocols above)
// ---------------------------------------------------------------------------

void NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                         PVOID StatusBuffer, UINT StatusBufferSize);
void NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle);

// Indicates one received Ethernet frame: 14-byte header, lookahead (part or
// all of the payload) and the payload's full size. A protocol wanting more
// than the lookahead calls back into the TransferData handler during the
// indication, with `MiniportReceiveContext`.
void NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext,
                             PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                             UINT LookaheadBufferSize, UINT PacketSize);
void NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle);

void NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status);
// Completions of requests and resets the handler answered with PENDING.
void NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
void NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
void NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                        BOOLEAN AddressingReset);

// ---------------------------------------------------------------------------
// Error log
// ---------------------------------------------------------------------------

// Appends one entry to the system event log: the code and
// NumberOfErrorValues ULONG values (the driver logs one).
void NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode,
                            ULONG NumberOfErrorValues, ...);

// ---------------------------------------------------------------------------
// Memory and locks
// ---------------------------------------------------------------------------

// Allocates `Length` bytes (not zeroed); NDIS_STATUS_FAILURE when memory is
// short. MemoryFlags 0 asks for ordinary memory.
NDIS_STATUS NdisAllocateMemory(PVOID* VirtualAddress, UINT Length, UINT MemoryFlags,
                               NDIS_PHYSICAL_ADDRESS HighestAcceptableAddress);
// Frees memory from NdisAllocateMemory; Length and MemoryFlags as allocated.
void NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT MemoryFlags);

inline void NdisZeroMemory(PVOID Destination, ULONG Length) {
    std::memset(Destination, 0, Length);
}
inline void NdisMoveMemory(PVOID Destination, const void* Source, ULONG Length) {
    std::memmove(Destination, Source, Length);
}
inline bool NdisEqualMemory(const void* a, const void* b, ULONG Length) {
    return std::memcmp(a, b, Length) == 0;
}

// The memory of the program that made the current information request. The
// record, register and memory requests name a data area of their caller by a
// 32-bit address inside the information buffer; the host lends the caller's
// bytes under that address for the length of the request. Returns the
// caller's bytes for [Address, Address + Length) when the whole range lies
// inside one loan (a range of 0 bytes included), null otherwise.
PUCHAR NdisMapCallerMemory(ULONG Address, ULONG Length);

// A spin lock for state shared with code outside the adapter's serialization
// (the card-services callback). Zero-initialized storage is an unlocked lock.
struct NDIS_SPIN_LOCK {
    ULONG Locked;
};
using PNDIS_SPIN_LOCK = NDIS_SPIN_LOCK*;

void NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);
inline void NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    NdisAcquireSpinLock(SpinLock);
}
inline void NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    NdisReleaseSpinLock(SpinLock);
}

}  // namespace corvex::ndis
