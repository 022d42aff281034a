// The card object's adapter operations: radio, power, records, statistics,
// registers, memory and the driver's state dump, each one private request of
// the driver (or a few, for the configuration).
//
// Record buffers are byte images (contract/records.h). The operations that
// move records through a caller's buffer (ReadRID, WriteRID, the register and
// memory operations) name the buffer as the request's data area; the driver
// moves nothing unless the whole area is the caller's.
#pragma once

#include <cstdint>
#include <vector>

#include "contract/records.h"
#include "radiocard/ccard.h"

namespace corvex {

class CCardX200 : public CCard {
  public:
    using CCard::CCard;

    // Nonzero = the radio (the MAC) is enabled.
    virtual int GetRadioState(int& on);
    virtual int radioOn();
    virtual int radioOff();
    // Keeps the adapter out of power saving for the next few seconds.
    virtual int KeepAwake();
    // Nonzero = maximum power saving.
    virtual int IsMaxPowerSaveOn(int& on);

    // The configuration, access point list and SSID list; the int is unused.
    virtual int GetConfiguration(_CFG_X200& config, _STAPLIST& aps, _STSSID& ssids, int unused);
    virtual int SetConfiguration(const _CFG_X200& config, const _STAPLIST& aps,
                                 const _STSSID& ssids, int unused);

    virtual int GetStatus(_STSTATUS& status);  // 128 bytes
    virtual int GetCaps(_STCAPS& caps);        // 130 bytes
    // The counters since they were last cleared (the 32-bit delta reading).
    virtual int GetStats(_STSTATISTICS32& stats);
    // The same counters, cleared by the reading.
    virtual int ResetStats(_STSTATISTICS32& stats);

    // Record `rid` of `count` bytes (1 to 65,535) to or from `buffer`.
    virtual int ReadRID(std::uint16_t rid, void* buffer, int count);
    virtual int WriteRID(std::uint16_t rid, const void* buffer, int count);
    // The write for key and site-survey records.
    virtual int WriteRIDIgnoreMac(std::uint16_t rid, const void* buffer, int count);

    // The driver's state: with a null buffer, the result is its size in
    // bytes; with a buffer of at least that size, the result is the number of
    // bytes copied. Negative on failure.
    virtual int GetCoreDump(void* buffer, int size);

    // Host interface registers (offsets 0x00-0x3F) and auxiliary memory.
    virtual int ReadRegBytes(std::uint16_t reg, void* buffer, int count);
    virtual int WriteRegBytes(std::uint16_t reg, const void* buffer, int count);
    virtual int ReadAuxRegBytes(std::uint32_t address, void* buffer, int count);
    virtual int WriteAuxRegBytes(std::uint32_t address, const void* buffer, int count);

  protected:
    int recordRequest(std::uint32_t code, std::uint16_t rid, void* in, const void* out, int count);
    int rangeRequest(std::uint32_t code, std::uint32_t start, void* in, const void* out, int count);
    // A request that names the data area in `input` and carries `count`
    // bytes there: from `out` on the way in, or back into `in`.
    int dataAreaRequest(std::uint32_t code, std::vector<std::uint8_t> input, void* in,
                        const void* out, int count);
    // The statistics delta the request `code` answers, into `stats`.
    int readStats(std::uint32_t code, _STSTATISTICS32& stats);
    // A fixed-size record read into, or written from, the information buffer.
    // A fixed-record request, in the record size the contract's request
    // table gives for `code`; the image holds at least that many bytes.
    int readFixed(std::uint32_t code, std::uint8_t* image);
    int writeFixed(std::uint32_t code, const std::uint8_t* image);
};

}  // namespace corvex
