// The per-adapter state record `_CARD` of the OrnisN4 miniport.
//
// One block of exactly kCardStateBytes per adapter, allocated and zeroed by
// cbInitialize and freed by cbHalt. Everything the driver keeps about one
// adapter lives here; a state dump request hands the block out whole, so its
// size never changes: members added later come out of the spare bytes at the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "driver/limits.h"
#include "platform/ndis.h"

namespace corvex::driver {

using namespace corvex::ndis;

struct CARD_FIELDS {
    // ---- Firmware update image ----------------------------------------------------------------
    // The 128 KB image handed over in 1024-byte blocks before an update runs.
    UCHAR FlashImage[kFirmwareImageBytes];

    // ---- Receive tracking ---------------------------------------------------------------------
    UCHAR RxBuffer[kReceiveBufferBytes];  // Ethernet header, then the payload
    ULONG RxLength;                       // payload length in RxBuffer, 0 = none
    BOOLEAN RxCompletePending;            // an indication still needs receive-complete
    ULONG RxCount;                        // receive events seen
    ULONG CurrentLookahead;
    ULONG PacketFilter;
    UCHAR MulticastList[kMulticastListSize][kMacBytes];
    ULONG MulticastCount;

    // ---- Host interface: commands ---------------------------------------------------------------
    ULONG IoBase;                // base of the register block
    USHORT CurrentCommand;       // code the next WriteCommand writes
    USHORT LastCommand;          // last value written to Command (1 after a watchdog kick)
    BOOLEAN CmdComplete;         // event 0x0010 seen and acknowledged
    ULONG CmdWatchdog;           // 1 after a parameterless command, 0 on completion
    USHORT CurrentIntMask;       // mask restored at the end of every deferred run
    USHORT PendingEvents;        // EvStat value being worked off
    BOOLEAN InterruptCaptured;   // the ISR read EvStat and masked the adapter
    BOOLEAN MacEnabled;          // result of the last enable
    BOOLEAN ReenableAfterWrite;  // result of every enable, never cleared
    BOOLEAN BootLoader;          // the probe saw the boot loader
    BOOLEAN Initializing;        // a bring-up or a firmware update runs
    BOOLEAN Awake;               // 1 except in host sleep
    BOOLEAN TransmitEnabled;
    BOOLEAN AdapterReady;
    USHORT SoftwareCaps;  // capabilities record u16 at offset 124
    ULONG TxDataPort;     // Data1: the window transmit frames go through
    ULONG RxDataPort;     // Data0: the window received frames come from

    // ---- Host interface: saved-mask stack -------------------------------------------------------
    // IntEn values saved while a command is issued; MaskTop = entries in use.
    ULONG MaskStack[kSavedMaskDepth];
    ULONG MaskTop;

    // ---- Transmit buffers and send queue --------------------------------------------------------
    // Free adapter buffers: a ring of kFreeFidSlots with one slot always empty.
    USHORT FreeFid[kFreeFidSlots];
    USHORT FreeFidHead;   // next buffer to fill
    USHORT FreeFidTail;   // where a returned buffer goes
    USHORT CurrentTxFid;  // buffer chosen by XmitOpen
    // Packets accepted and not yet copied to the adapter, same ring discipline.
    PNDIS_PACKET SendQueue[kSendQueueSlots];
    USHORT SendHead;
    USHORT SendTail;
    BOOLEAN Sending;  // DoNextSend is running

    // ---- Identity and station addresses ---------------------------------------------------------
    char ModelName[kModelNameChars + 1];  // "????????" until the model table names it
    char DriverName[12];                  // "RMX200.SYS"
    ULONG CardType;
    UCHAR PermanentAddress[kMacBytes];  // the adapter's own address
    UCHAR CurrentAddress[kMacBytes];    // the address in use
    ULONG LinkSpeed;                    // 100 bit/s units
    BOOLEAN Initialized;                // cbInitialize finished

    // ---- Resources ------------------------------------------------------------------------------
    NDIS_HANDLE AdapterHandle;
    NDIS_HANDLE ConfigurationContext;
    ULONG IoLength;
    ULONG IoBase2;  // second range of PCI adapters, 0 = none
    ULONG IoLength2;
    ULONG InitialPort;  // port range as registered, for its release
    PVOID PortMapping;
    PVOID PortMapping2;
    ULONG AttributeMemoryAddress;  // physical; 0 = none
    PUCHAR AttributeMemory;        // mapped window, valid while AttributeMapped
    ULONG BridgeAddress;
    PUCHAR BridgeMemory;
    BOOLEAN AttributeMapped;
    BOOLEAN BridgeMapped;
    BOOLEAN PortsRegistered;
    BOOLEAN Ports2Registered;
    BOOLEAN InterruptRegistered;
    BOOLEAN CardTimerInitialized;
    BOOLEAN ShutdownRegistered;
    BOOLEAN VxdLoaded;
    NDIS_MINIPORT_INTERRUPT Interrupt;

    // ---- Configuration keywords (as read at initialization) -------------------------------------
    ULONG BusType;
    ULONG InterruptNumber;
    USHORT SupportedRates;
    USHORT InfrastructureMode;
    ULONG MagicPacketMode;
    USHORT PowerSaveMode;
    USHORT SlotNumber;
    ULONG Ssid1Hex;        // hexadecimal reading of SSID1 (RM5200)
    BOOLEAN Ssid1HexRead;  // SSID1 read as a hexadecimal number
    ULONG Ssid1Length;     // characters of the SSID1 string
    UCHAR Ssid1[kSsidBytes];
    char NodeName[kNodeNameBytes];  // not necessarily zero-terminated
    char FormFactor[kFormFactorChars + 1];
    UCHAR NetworkAddress[kMacBytes];
    BOOLEAN NetworkAddressGiven;

    // ---- Stored record image ("zFlags1".."zFlags5") ---------------------------------------------
    UCHAR StoredImage[kStoredImageBytes];
    BOOLEAN StoredImageValid;

    // ---- Link state and timers ------------------------------------------------------------------
    UCHAR LinkFlag;  // 0 or 0x20
    UCHAR LastBssid[kMacBytes];
    ULONG LastMediaStatus;  // NDIS_STATUS_MEDIA_CONNECT or _DISCONNECT
    ULONG Damper;           // seconds, MediaDisconnectDamper
    ULONG DamperCountdown;
    ULONG StayAwake;  // seconds during which host sleep is not allowed
    NDIS_MINIPORT_TIMER CardTimer;

    // ---- Counters (refreshed from the delta statistics record) ----------------------------------
    ULONG XmitOk;
    ULONG XmitError;
    ULONG RcvOk;
    ULONG RcvError;
    ULONG RcvNoBuffer;
    ULONG OneCollision;
    ULONG MoreCollisions;

    // ---- PC Card services -----------------------------------------------------------------------
    BOOLEAN CsManaged;
    USHORT CsClientHandle;
    ULONG CsFlags;
    USHORT CsSocket;
    BOOLEAN CsRemoved;

    // ---- Firmware update engine -----------------------------------------------------------------
    ULONG FlashCopyOffset;
    ULONG FlashBlocksWritten;
    ULONG FlashStep;
    LONG FlashResult;  // 1 running, 0 finished well, -1 failed
    LONG FlashDelay;
    ULONG FlashStatus[3];  // stage, percent, milliseconds left
    BOOLEAN FirmwareUpdateMode;
    BOOLEAN FlashTimerInitialized;
    NDIS_MINIPORT_TIMER FlashTimer;
    ULONG FlashIdleSeconds;  // card timer ticks since the last begin or block

    // ---- Recovery -----------------------------------------------------------------------------
    // The watchdog had to kick a command that never completed, or an update
    // ended half-way: the adapter wants a bring-up, which the next NDIS reset
    // (asked for by the hang check) runs.
    BOOLEAN BringUpNeeded;
};

// The record itself: the members above and the spare bytes that keep its size.
struct _CARD : CARD_FIELDS {
    UCHAR Spare[kCardStateBytes - sizeof(CARD_FIELDS)];
};
using PCARD = _CARD*;

static_assert(sizeof(_CARD) == kCardStateBytes, "the adapter state is dumped whole");
static_assert(std::is_trivially_copyable_v<_CARD>, "the adapter state is plain bytes");

}  // namespace corvex::driver
