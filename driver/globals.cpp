#include "driver/globals.h"

namespace corvex::driver {

PCARD AdapterArray[kMaxAdapters] = {};
PCARD gCard = nullptr;

const char CardName[] = "????????";
const char DriverName[] = "RMX200.SYS";
const char Ver_FileVersionStr[] = "6.21";
const char VxdLoadName[] = "VXDX200.VXD";
const char VxdUnloadName[] = "VXDX200";

ULONG OSType = 1;

USHORT FidArray[kTransmitBuffers] = {};

static_assert(sizeof(CardName) - 1 == kModelNameChars);

}  // namespace corvex::driver
