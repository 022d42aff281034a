// The adapter's host interface as the device sees it: register offsets in the
// 64-byte I/O block, event bits, command codes, buffer access path status
// bits, attribute memory registers and the fixed sizes of the device.
#pragma once

#include <cstdint>

namespace corvex::sim::reg {

// Register block (offsets from the I/O base). R = host reads, W = host writes.
inline constexpr std::uint32_t kCommand = 0x00;        // W code, R bit 15 busy + last code
inline constexpr std::uint32_t kParam0 = 0x02;         // RW
inline constexpr std::uint32_t kParam1 = 0x04;         // RW
inline constexpr std::uint32_t kParam2 = 0x06;         // RW
inline constexpr std::uint32_t kCommandStatus = 0x08;  // R code echo + result bits 8-14
inline constexpr std::uint32_t kResp0 = 0x0A;          // R
inline constexpr std::uint32_t kResp1 = 0x0C;          // R
inline constexpr std::uint32_t kResp2 = 0x0E;          // R
inline constexpr std::uint32_t kLinkStatus = 0x10;     // R
inline constexpr std::uint32_t kReserved12 = 0x12;
inline constexpr std::uint32_t kReserved14 = 0x14;
inline constexpr std::uint32_t kSpare = 0x16;
inline constexpr std::uint32_t kSelect0 = 0x18;     // RW buffer id, BAP 0
inline constexpr std::uint32_t kSelect1 = 0x1A;     // RW buffer id, BAP 1
inline constexpr std::uint32_t kOffset0 = 0x1C;     // W offset, R offset + status bits
inline constexpr std::uint32_t kOffset1 = 0x1E;     // W offset, R offset + status bits
inline constexpr std::uint32_t kRxFid = 0x20;       // R
inline constexpr std::uint32_t kTxAllocFid = 0x22;  // R
inline constexpr std::uint32_t kTxCompFid = 0x24;   // R
inline constexpr std::uint32_t kReserved26 = 0x26;
inline constexpr std::uint32_t kSwSupport0 = 0x28;  // RW host-to-adapter mailbox
inline constexpr std::uint32_t kSwSupport1 = 0x2A;  // RW adapter-to-host mailbox
inline constexpr std::uint32_t kSwSupport2 = 0x2C;  // RW
inline constexpr std::uint32_t kSwSupport3 = 0x2E;  // RW
inline constexpr std::uint32_t kEvStat = 0x30;      // R pending events
inline constexpr std::uint32_t kIntEn = 0x32;       // RW interrupt enable mask
inline constexpr std::uint32_t kEvAck = 0x34;       // W acknowledge
inline constexpr std::uint32_t kData0 = 0x36;       // RW data window, BAP 0
inline constexpr std::uint32_t kData1 = 0x38;       // RW data window, BAP 1
inline constexpr std::uint32_t kAuxPage = 0x3A;     // RW
inline constexpr std::uint32_t kAuxOffset = 0x3C;   // RW
inline constexpr std::uint32_t kAuxData = 0x3E;     // RW
inline constexpr std::uint32_t kBlockBytes = 0x40;
inline constexpr std::uint32_t kSecondBlockBytes = 0x10;

// Event bits (EvStat, IntEn, EvAck).
inline constexpr std::uint16_t kEvRx = 0x0001;
inline constexpr std::uint16_t kEvTx = 0x0002;
inline constexpr std::uint16_t kEvTxExc = 0x0004;
inline constexpr std::uint16_t kEvAlloc = 0x0008;
inline constexpr std::uint16_t kEvCmd = 0x0010;
inline constexpr std::uint16_t kEvLink = 0x0080;
inline constexpr std::uint16_t kEvAwake = 0x0100;
inline constexpr std::uint16_t kEvWake = 0x2000;
inline constexpr std::uint16_t kEvClearBusy = 0x4000;

// Command register.
inline constexpr std::uint16_t kCommandBusy = 0x8000;

// Command codes.
inline constexpr std::uint16_t kCmdNoop = 0x0000;
inline constexpr std::uint16_t kCmdDisable = 0x0002;
inline constexpr std::uint16_t kCmdReset = 0x0004;
inline constexpr std::uint16_t kCmdEeRead = 0x0008;
inline constexpr std::uint16_t kCmdAllocate = 0x000A;
inline constexpr std::uint16_t kCmdTransmit = 0x000B;
inline constexpr std::uint16_t kCmdWatchdog = 0x0010;
inline constexpr std::uint16_t kCmdRecordRead = 0x0021;
inline constexpr std::uint16_t kCmdMagicPacket = 0x0086;
inline constexpr std::uint16_t kCmdEeSave = 0x0108;
inline constexpr std::uint16_t kCmdRecordWrite = 0x0121;
inline constexpr std::uint16_t kCmdEnable = 0x0701;

// Command Status: low 6 bits echo the code, bits 8-14 the result.
inline constexpr std::uint16_t kStatusCodeMask = 0x003F;
inline constexpr std::uint16_t kResultOk = 0x0000;
inline constexpr std::uint16_t kResultBadParameter = 0x0100;  // unknown record, bad buffer id
inline constexpr std::uint16_t kResultNoResource = 0x0200;    // no buffer, refused write
inline constexpr std::uint16_t kResultUnknownCommand = 0x3F00;

// BAP offset register read bits.
inline constexpr std::uint16_t kBapBusy = 0x8000;
inline constexpr std::uint16_t kBapError = 0x4000;
inline constexpr std::uint16_t kBapDone = 0x2000;
inline constexpr std::uint16_t kBapOffsetMask = 0x1FFF;

// Auxiliary memory.
inline constexpr std::uint32_t kAuxBytes = 128 * 1024;
inline constexpr std::uint32_t kAuxPageBytes = 128;
inline constexpr std::uint32_t kAuxPages = kAuxBytes / kAuxPageBytes;
inline constexpr std::uint16_t kAuxOffsetMask = 0x007E;

// PC Card attribute memory configuration registers (byte registers).
inline constexpr std::uint32_t kAttrCor = 0x3E0;   // Configuration Option Register
inline constexpr std::uint32_t kAttrCcsr = 0x3E2;  // Card Configuration and Status
inline constexpr std::uint32_t kAttrPrr = 0x3E4;   // Pin Replacement Register
inline constexpr std::uint8_t kCorSoftReset = 0x80;
inline constexpr std::uint8_t kCorIndexMask = 0x3F;
inline constexpr std::uint32_t kAttributeBytes = 0x1000;

// PCI bridge register window.
inline constexpr std::uint32_t kBridgeBytes = 128;
inline constexpr std::uint32_t kBridgeControl = 0x38;
inline constexpr std::uint16_t kBridgeEnable = 0x2000;

// PCI identity.
inline constexpr std::uint16_t kPciVendor = 0x1D7A;
inline constexpr std::uint16_t kPciDevice = 0x7300;
inline constexpr std::uint8_t kPciRevision = 0x02;

}  // namespace corvex::sim::reg
