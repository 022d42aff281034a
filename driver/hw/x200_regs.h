// The adapter's host interface: 32 sixteen-bit registers at the I/O base, the
// event bits, the command codes and the attribute-memory configuration
// registers. All register accesses are 16-bit port accesses unless stated.
#pragma once

#include <cstdint>

#include "contract/records_rid.h"

namespace corvex::driver {

// ---- Register offsets from the I/O base (direction as the driver uses them) -------------------

inline constexpr std::uint16_t X200_COMMAND = 0x00;     // w: command code; r: bit 15 busy
inline constexpr std::uint16_t X200_PARAM0 = 0x02;      // w: first parameter; presence test
inline constexpr std::uint16_t X200_PARAM1 = 0x04;      // unused
inline constexpr std::uint16_t X200_PARAM2 = 0x06;      // probe: byte writes to 0x06 and 0x07
inline constexpr std::uint16_t X200_STATUS = 0x08;      // r: low 6 bits code, bits 8-14 result
inline constexpr std::uint16_t X200_RESP0 = 0x0A;       // unused
inline constexpr std::uint16_t X200_RESP1 = 0x0C;       // unused
inline constexpr std::uint16_t X200_RESP2 = 0x0E;       // unused
inline constexpr std::uint16_t X200_LINKSTATUS = 0x10;  // unused
inline constexpr std::uint16_t X200_SELECT0 = 0x18;     // w: buffer id for BAP 0 (receive)
inline constexpr std::uint16_t X200_SELECT1 = 0x1A;     // w: buffer id for BAP 1
inline constexpr std::uint16_t X200_OFFSET0 = 0x1C;     // w: offset; r: busy/error/done
inline constexpr std::uint16_t X200_OFFSET1 = 0x1E;
inline constexpr std::uint16_t X200_RXFID = 0x20;       // r: buffer of the frame received
inline constexpr std::uint16_t X200_ALLOCFID = 0x22;    // r: buffer of an allocation
inline constexpr std::uint16_t X200_TXCOMPLFID = 0x24;  // r: buffer of a finished transmit
inline constexpr std::uint16_t X200_SWSUPPORT0 = 0x28;  // w: host-to-adapter mailbox
inline constexpr std::uint16_t X200_SWSUPPORT1 = 0x2A;  // r: adapter-to-host mailbox
inline constexpr std::uint16_t X200_SWSUPPORT2 = 0x2C;  // unused
inline constexpr std::uint16_t X200_SWSUPPORT3 = 0x2E;  // unused
inline constexpr std::uint16_t X200_EVSTAT = 0x30;      // r: pending events
inline constexpr std::uint16_t X200_INTEN = 0x32;       // rw: event interrupt mask
inline constexpr std::uint16_t X200_EVACK = 0x34;       // w: acknowledge events
inline constexpr std::uint16_t X200_DATA0 = 0x36;       // rw: BAP 0 data window
inline constexpr std::uint16_t X200_DATA1 = 0x38;       // rw: BAP 1 data window
inline constexpr std::uint16_t X200_AUXPAGE = 0x3A;     // w: auxiliary address / 128
inline constexpr std::uint16_t X200_AUXOFFSET = 0x3C;   // w: auxiliary address AND 0x7E
inline constexpr std::uint16_t X200_AUXDATA = 0x3E;     // rw: auxiliary word, offset += 2

// Distance from a select register to its offset register.
inline constexpr std::uint16_t X200_SELECT_TO_OFFSET = 4;

// Second I/O range of PCI adapters: one byte written during the probe.
inline constexpr std::uint16_t X200_IO2_PROBE = 0x07;

// ---- Register bits ----------------------------------------------------------------------------

inline constexpr std::uint16_t CMD_BUSY = 0x8000;
inline constexpr std::uint16_t CMD_CODE_MASK = 0x7FFF;
inline constexpr std::uint16_t STATUS_CODE_MASK = 0x003F;
inline constexpr std::uint16_t STATUS_RESULT_MASK = 0x7F00;

inline constexpr std::uint16_t OFFSET_BUSY = 0x8000;
inline constexpr std::uint16_t OFFSET_ERROR = 0x4000;
inline constexpr std::uint16_t OFFSET_DONE = 0x2000;

inline constexpr std::uint16_t SWSUPPORT_BOOTLOADER = 0x33;  // low byte of SwSupport1
inline constexpr std::uint16_t IO_ABSENT = 0xFFFF;           // IntEn with no adapter answering

// Probe patterns.
inline constexpr std::uint16_t PROBE_PATTERNS[] = {0x0000, 0xAA55, 0x55AA};
inline constexpr std::uint16_t AUX_SIGNATURE_FIRST = 0x0000;
inline constexpr std::uint16_t AUX_SIGNATURE_SECOND = 0x55A0;
inline constexpr std::uint16_t AUX_SIGNATURE_MASK = 0xFFF0;

// ---- Events (EvStat, IntEn, EvAck) ------------------------------------------------------------

inline constexpr std::uint16_t EV_RX = 0x0001;         // frame received
inline constexpr std::uint16_t EV_TX = 0x0002;         // transmission done
inline constexpr std::uint16_t EV_TXEXC = 0x0004;      // transmission failed
inline constexpr std::uint16_t EV_ALLOC = 0x0008;      // buffer allocated
inline constexpr std::uint16_t EV_CMD = 0x0010;        // command complete
inline constexpr std::uint16_t EV_LINK = 0x0080;       // link state changed
inline constexpr std::uint16_t EV_AWAKE = 0x0100;      // adapter awake
inline constexpr std::uint16_t EV_WAKE = 0x2000;       // wake request
inline constexpr std::uint16_t EV_CLEARBUSY = 0x4000;  // release a stuck command

// ---- Command codes ----------------------------------------------------------------------------

inline constexpr std::uint16_t CMD_NOP = 0x0000;  // probe no-op
inline constexpr std::uint16_t CMD_DISABLE = 0x0002;
inline constexpr std::uint16_t CMD_RESET = 0x0004;
inline constexpr std::uint16_t CMD_EE_READ = 0x0008;  // reload records from non-volatile memory
inline constexpr std::uint16_t CMD_ALLOC = 0x000A;
inline constexpr std::uint16_t CMD_TRANSMIT = 0x000B;
inline constexpr std::uint16_t CMD_WATCHDOG = 0x0010;
inline constexpr std::uint16_t CMD_RID_READ = 0x0021;
inline constexpr std::uint16_t CMD_MAGIC_PACKET = 0x0086;
inline constexpr std::uint16_t CMD_EE_WRITE = 0x0108;  // save records to non-volatile memory
inline constexpr std::uint16_t CMD_RID_WRITE = 0x0121;
inline constexpr std::uint16_t CMD_ENABLE = 0x0701;
inline constexpr std::uint16_t CMD_ANY = 0xFFFF;  // GetCmdStatus: any code

// Command result (GetCmdStatus).
enum _CMD_STATUS_X200 : std::uint32_t {
    CMD_STATUS_MISMATCH = 0,
    CMD_STATUS_SUCCESS = 1,
    CMD_STATUS_2 = 2,  // result 0x0100
    CMD_STATUS_3 = 3,  // result 0x0200
    CMD_STATUS_4 = 4,  // result 0x3F00
    CMD_STATUS_5 = 5,  // any other result
};

// ---- PC Card attribute memory (byte registers) and PCI bridge ---------------------------------

inline constexpr std::uint32_t ATTR_COR = 0x3E0;        // Configuration Option Register
inline constexpr std::uint32_t ATTR_CCSR = 0x3E2;       // Card Configuration and Status Register
inline constexpr std::uint32_t ATTR_PRR = 0x3E4;        // Pin Replacement Register
inline constexpr std::uint8_t COR_LEVEL_INDEX5 = 0x45;  // configuration 5, level interrupts
inline constexpr std::uint8_t COR_SOFT_RESET = 0x80;
inline constexpr std::uint8_t CCSR_SIGNAL_CHANGE = 0x40;
inline constexpr std::uint8_t PRR_ALL = 0x0F;
inline constexpr std::uint32_t BRIDGE_CONTROL = 0x38;  // u16 in the bridge window
inline constexpr std::uint16_t BRIDGE_ENABLE = 0x2000;

}  // namespace corvex::driver
