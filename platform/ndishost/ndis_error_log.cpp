// The error log: entries the driver writes go to the machine's event log.
#include <algorithm>
#include <cstdarg>

#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

namespace {

// Values an error-log entry can carry (the system's entry has room for this many).
constexpr ULONG kMaxErrorValues = 32;

}  // namespace

void NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode,
                            ULONG NumberOfErrorValues, ...) {
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisWriteErrorLogEntry");
    if (a == nullptr) {
        return;
    }
    std::vector<std::uint32_t> values;
    std::va_list args;
    va_start(args, NumberOfErrorValues);
    for (ULONG i = 0; i < std::min(NumberOfErrorValues, kMaxErrorValues); ++i) {
        values.push_back(va_arg(args, ULONG));
    }
    va_end(args);
    host()->writeErrorLog(*a, ErrorCode, std::move(values));
}

}  // namespace corvex::ndis
