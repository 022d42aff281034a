// The diagnostics items of the main window's "&Options" menu, shown when
// "KestraFlags" has the diagnostics bit: each checks for an adapter (none:
// the warning beep and "No Corvex Wireless Ethernet Adapters Found!"), stops
// the main window's status timer, runs its window and starts the timer
// again at 1000 ms.
#pragma once

#include <functional>

#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// The main window's status timer, as the commands stop and restart it.
struct StatusTimer {
    std::function<void()> stop;
    std::function<void()> restart;  // at 1000 ms
};

enum class DiagnosticsItem {
    Debug,
    CoreDump,
    DriverCoreDump,
    BeaconsPerFrequency,
    RidDump,
    WriteRid,
    MemoryDump,
    MemoryModify,
    RegisterDump,
    RegisterModify,
    PageDump,
    K300Dump,
    PatchFirmware,
};

// Carries out the diagnostics item over `owner`.
void runDiagnosticsCommand(CKestraApp& app, desktop::Window* owner, DiagnosticsItem item,
                           const StatusTimer& timer);

inline constexpr std::string_view kK300NotSupported =
    "K300 Dump Not Supported for this type of Adapter!";
inline constexpr std::string_view kBeaconsNotSupported =
    "Beacons Per Frequency Not Supported for this type of Adapter!";

}  // namespace corvex::kestra
