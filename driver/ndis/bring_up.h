// The adapter's bring-up: the probe, then the firmware's restart with the
// configuration records read from the adapter, merged with the keywords and
// written back. The policy of the NDIS layer over the hardware access of
// driver/hw (init_hw.h, cmd.h, bap.h); failures go to the NDIS error log.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// Step values logged with NDIS_ERROR_CODE_HARDWARE_FAILURE by the bring-up.
inline constexpr ULONG INIT_STEP_CONFIG_READ = 0x00020003;
inline constexpr ULONG INIT_STEP_CONFIG_WRITE = 0x00030003;
inline constexpr ULONG INIT_STEP_SSID_READ = 0x00040003;
inline constexpr ULONG INIT_STEP_SSID_WRITE = 0x00050003;
inline constexpr ULONG INIT_STEP_APS_READ = 0x00060003;
inline constexpr ULONG INIT_STEP_APS_WRITE = 0x00070003;
inline constexpr ULONG INIT_STEP_ALLOC = 0x00080003;
// Logged with NDIS_ERROR_CODE_ADAPTER_NOT_FOUND when the probe fails.
inline constexpr ULONG INIT_STEP_PROBE = 0x00010004;

// InitFW: brings a probed adapter up: reset, capabilities and model, the three
// configuration records read, merged with the keywords and written back,
// enable, three transmit buffers. Logs the failing step. Passive
// (initialization, reset) or the firmware update's timer. Returns true when
// the adapter is ready.
bool InitFW(_CARD* card);

// InitHW: notes the data windows, probes (FindCard) and brings up (InitFW).
// Passive (initialization, reset). Returns true when the bring-up succeeded,
// or when it failed on an adapter whose boot loader answered the probe (new
// firmware can still be loaded into it); false when the probe found nothing
// (logged) or the bring-up failed.
bool InitHW(_CARD* card);

}  // namespace corvex::driver
