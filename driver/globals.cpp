/*
 * Defines the adapter table, the name and version texts, the environment flag and the transmit
 * buffer ids declared in the header, all zeroed or constant at load. Two compile-time checks tie
 * this data to its users: the model placeholder must fill the model name field exactly, and the
 * contract's standard request codes must equal the NDIS ones.
 */
#include "driver/globals.h"

#include "contract/requests.h"

namespace corvex::driver {

// Zero-initialized, so every slot starts out null.
PCARD AdapterArray[kMaxAdapters] = {};
PCARD gCard = nullptr;

const char CardName[] = "????????";
const char DriverName[] = "RMX200.SYS";
const char Ver_FileVersionStr[] = "6.21";
const char VxdLoadName[] = "VXDX200.VXD";
const char VxdUnloadName[] = "VXDX200";

ULONG OSType = 1;

USHORT FidArray[kTransmitBuffers] = {};

// The placeholder without its terminator must be kModelNameChars long, which matches ModelName's
// size of kModelNameChars + 1.
static_assert(sizeof(CardName) - 1 == kModelNameChars);

// The standard codes the contract names for the driver's clients are NDIS's.
static_assert(oid::kGenSupportedList == OID_GEN_SUPPORTED_LIST &&
              oid::kGenHardwareStatus == OID_GEN_HARDWARE_STATUS &&
              oid::kGenLinkSpeed == OID_GEN_LINK_SPEED &&
              oid::kGenVendorDescription == OID_GEN_VENDOR_DESCRIPTION &&
              oid::kGenCurrentPacketFilter == OID_GEN_CURRENT_PACKET_FILTER &&
              oid::kGenMediaConnectStatus == OID_GEN_MEDIA_CONNECT_STATUS &&
              oid::kGenVendorDriverVersion == OID_GEN_VENDOR_DRIVER_VERSION &&
              oid::k8023PermanentAddress == OID_802_3_PERMANENT_ADDRESS &&
              oid::k8023CurrentAddress == OID_802_3_CURRENT_ADDRESS &&
              oid::k80211Bssid == OID_802_11_BSSID);

}  // namespace corvex::driver
