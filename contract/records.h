// The adapter records: record numbers and captions, and every record the
// programs and the driver exchange with the adapter, as little-endian byte
// images with named fields.
//
//   _CFG_X200 / CfgX200            configuration      0xFF10  156 bytes
//   _STSSID / SsidList             SSID list          0xFF11  104
//   _STAPLIST / ApList             access point list  0xFF12   26
//   _STSTATUS / StatusRecord       status             0xFF50  128 (holds 180)
//   _STCAPS / CapsRecord           capabilities       0xFF00  130
//   _STSTATISTICS32 / Statistics32 32-bit statistics  0xFF68  532
//   WepKeyRecord                   WEP key            0xFF15/0xFF16  25
//   ModulationRecord               modulation         0xFF17    4
//   SignalStrengthTable            signal strength    0xFF04  514
//   EchoTestRequest / EchoTestResult  echo test       0xFF70/0xFF71  134
#pragma once

#include "contract/records_base.h"
#include "contract/records_caps.h"
#include "contract/records_config.h"
#include "contract/records_echo.h"
#include "contract/records_keys.h"
#include "contract/records_rid.h"
#include "contract/records_signal.h"
#include "contract/records_stats.h"
#include "contract/records_status.h"
#include "contract/records_text.h"
