// PC Card services: the client library as a miniport sees it, in the PC Card
// Standard's terms, and the services behind it.
//
// A client opens the services' device "\Device\PCMCIA$" (the open fails on a
// machine without card services), asks GetCardServicesInfo, registers with a
// callback and then asks for the resources of a card in a socket: an I/O
// window, an interrupt and a configuration. The services call the client's
// callback for card events. Four vendor-specific functions exist only in
// Softex's services; the client library refuses them (UNSUPPORTED_FUNCTION)
// when GetCardServicesInfo names another vendor.
//
// The client library's functions are implemented by the NDIS host
// (platform/ndishost), which reaches the machine's services (`CardServices`
// below) and runs every callback in its serialized context: a callback never
// runs beside a handler of the miniport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvex::cardservices {

// ---- Status codes ----------------------------------------------------------------------------

// Card-services status: 0 is success.
enum RETCODE : std::uint16_t {
    CS_SUCCESS = 0x00,
    CS_BAD_ADAPTER = 0x01,
    CS_BAD_ATTRIBUTE = 0x02,
    CS_BAD_BASE = 0x03,
    CS_BAD_IRQ = 0x06,
    CS_BAD_OFFSET = 0x07,
    CS_BAD_SIZE = 0x0A,
    CS_BAD_SOCKET = 0x0B,
    CS_BAD_TYPE = 0x0D,
    CS_BAD_VCC = 0x0E,
    CS_BAD_VPP = 0x0F,
    CS_NO_CARD = 0x14,
    CS_UNSUPPORTED_FUNCTION = 0x15,
    CS_GENERAL_FAILURE = 0x19,
    CS_BAD_ARG_LENGTH = 0x1B,
    CS_BAD_ARGS = 0x1C,
    CS_CONFIGURATION_LOCKED = 0x1D,
    CS_IN_USE = 0x1E,
    CS_NO_MORE_ITEMS = 0x1F,
    CS_OUT_OF_RESOURCE = 0x20,
    CS_BAD_HANDLE = 0x21,
};

// ---- Event codes -----------------------------------------------------------------------------

inline constexpr std::uint16_t CS_EVENT_CARD_REMOVAL = 0x05;
inline constexpr std::uint16_t CS_EVENT_PM_SUSPEND = 0x0C;
inline constexpr std::uint16_t CS_EVENT_RESET_REQUEST = 0x10;
inline constexpr std::uint16_t CS_EVENT_CLIENT_INFO = 0x14;
inline constexpr std::uint16_t CS_EVENT_CARD_INSERTION = 0x40;

// The device name a client opens.
inline constexpr std::string_view kCardServicesDevice = "\\Device\\PCMCIA$";
// The vendor string by which Softex's services identify themselves; the
// vendor-specific functions exist only behind it.
inline constexpr std::string_view kSoftexVendor = "Softex Inc. Card Services";

// Tuple codes a client reads.
inline constexpr std::uint8_t CISTPL_CONFIG = 0x1A;
inline constexpr std::uint8_t CISTPL_CFTABLE_ENTRY = 0x1B;

// ---- Argument records ------------------------------------------------------------------------

struct CS_INFO {
    std::uint16_t Count = 0;     // sockets
    std::uint16_t Revision = 0;  // the services' own revision
    std::uint16_t CSLevel = 0;   // PC Card Standard level, BCD (0x0500)
    std::string VendorString;
};

// Callback arguments as the services hand them over. `Event` holds the u16
// event code on entry; the callback writes its u32 status over it.
struct tagCallBackArgs {
    void* Buffer = nullptr;        // the client-information record (CLIENT_INFO)
    std::uint16_t BufferSize = 0;  // bytes of Buffer
    std::uint16_t Socket = 0;
    std::uint32_t Event = 0;
    void* ClientData = nullptr;  // as given to RegisterClient
};
using CS_CALLBACK = void (*)(tagCallBackArgs* args);

struct REGISTER_CLIENT {
    CS_CALLBACK Callback = nullptr;
    std::uint16_t Attributes = 0;
    std::uint16_t EventMask = 0;
    void* ClientData = nullptr;
    std::uint16_t Version = 0;
};

struct IO_REQ {
    std::uint16_t Socket = 0;
    std::uint16_t BasePort1 = 0;
    std::uint16_t NumPorts1 = 0;
    std::uint16_t Attributes1 = 0;  // 0x0008: 16-bit data path
    std::uint16_t BasePort2 = 0;
    std::uint16_t NumPorts2 = 0;
    std::uint16_t Attributes2 = 0;
    std::uint16_t IOAddrLines = 0;
};

struct IRQ_REQ {
    std::uint16_t Socket = 0;
    std::uint16_t Attributes = 0;
    std::uint16_t AssignedIRQ = 0;  // out
    std::uint8_t IRQInfo1 = 0;      // 0xA0 | n: exactly line n; 0xB0: any line of IRQInfo2
    std::uint16_t IRQInfo2 = 0;     // mask of acceptable lines
};

struct CONFIG_REQ {
    std::uint16_t Socket = 0;
    std::uint16_t Attributes = 0;
    std::uint8_t Vcc = 0;  // 0.1 V units
    std::uint8_t Vpp1 = 0;
    std::uint8_t Vpp2 = 0;
    std::uint8_t IntType = 0;  // 2: memory and I/O
    std::uint32_t ConfigBase = 0;
    std::uint8_t Status = 0;
    std::uint8_t Pin = 0;
    std::uint8_t Copy = 0;
    std::uint8_t ConfigIndex = 0;
    std::uint8_t Present = 0;
    std::uint8_t ExtStatus = 0;
};

// Vendor-specific: an I/O range the services can grant.
struct IO_RANGE_REQ {
    std::uint16_t Length = 0;
    std::uint16_t Low = 0;
    std::uint16_t High = 0;
    std::uint16_t Base = 0;  // out
};

// ---- The services ----------------------------------------------------------------------------

// One card event for one registered client. `done` (when set) receives the
// callback's result once it has run; for CLIENT_INFO the record lies in
// `buffer` until then.
struct CardEvent {
    std::uint16_t socket = 0;
    std::uint16_t code = 0;
    void* buffer = nullptr;
    std::uint16_t bufferSize = 0;
    std::function<void(std::uint32_t result)> done;
};
using EventSink = std::function<void(CardEvent)>;

// The machine's card services. Every call comes from the host's thread.
class CardServices {
  public:
    virtual ~CardServices() = default;
    virtual RETCODE getInfo(CS_INFO& info) = 0;
    // Registers a client whose events go to `sink`; the handle is never 0.
    virtual RETCODE registerClient(const REGISTER_CLIENT& args, EventSink sink,
                                   std::uint16_t& handle) = 0;
    virtual RETCODE deregisterClient(std::uint16_t handle) = 0;
    // The first tuple of `code` in the card's information structure: its data
    // (at most `size` bytes) into `data`, its full length into `length`.
    virtual RETCODE readTuple(std::uint16_t handle, std::uint16_t socket, std::uint8_t code,
                              std::uint8_t* data, std::uint16_t size, std::uint16_t& length) = 0;
    virtual RETCODE requestIo(std::uint16_t handle, const IO_REQ& req) = 0;
    virtual RETCODE releaseIo(std::uint16_t handle, const IO_REQ& req) = 0;
    virtual RETCODE requestIrq(std::uint16_t handle, IRQ_REQ& req) = 0;
    virtual RETCODE releaseIrq(std::uint16_t handle, const IRQ_REQ& req) = 0;
    virtual RETCODE requestConfiguration(std::uint16_t handle, const CONFIG_REQ& req) = 0;
    virtual RETCODE releaseConfiguration(std::uint16_t handle, std::uint16_t socket) = 0;
    // The vendor-specific functions (Softex's services only).
    virtual RETCODE availableIo(std::uint16_t handle, IO_RANGE_REQ& req) = 0;
    virtual RETCODE reportCardStatus(std::uint16_t handle, std::uint16_t socket,
                                     std::uint32_t status) = 0;
    virtual RETCODE reportNetworkDevice(std::uint16_t handle, const std::uint8_t* record,
                                        std::uint32_t length) = 0;
    virtual RETCODE internalRevision(std::uint32_t& revision) = 0;
};

// ---- The client library ----------------------------------------------------------------------

// A connection to the services; null when the device cannot be opened.
struct CS_CONNECTION;
using PCS_CONNECTION = CS_CONNECTION*;

PCS_CONNECTION CsOpen(std::string_view device);
void CsClose(PCS_CONNECTION connection);
// Whether the services are Softex's (the vendor string at the open), and
// the internal revision they gave then.
bool CsIsSoftex(PCS_CONNECTION connection);

RETCODE CsGetCardServicesInfo(PCS_CONNECTION connection, CS_INFO* info);
RETCODE CsRegisterClient(PCS_CONNECTION connection, const REGISTER_CLIENT* args,
                         std::uint16_t* handle);
RETCODE CsDeregisterClient(PCS_CONNECTION connection, std::uint16_t handle);
// The tuple step: GetFirstTuple for `code`, then GetTupleData into `buffer`
// of `size` bytes (never more); `length` receives the tuple's data length.
RETCODE CsReadTuple(PCS_CONNECTION connection, std::uint16_t handle, std::uint16_t socket,
                    std::uint8_t code, std::uint8_t* buffer, std::uint16_t size,
                    std::uint16_t* length);
RETCODE CsRequestIO(PCS_CONNECTION connection, std::uint16_t handle, IO_REQ* req);
RETCODE CsReleaseIO(PCS_CONNECTION connection, std::uint16_t handle, IO_REQ* req);
RETCODE CsRequestIRQ(PCS_CONNECTION connection, std::uint16_t handle, IRQ_REQ* req);
RETCODE CsReleaseIRQ(PCS_CONNECTION connection, std::uint16_t handle, IRQ_REQ* req);
RETCODE CsRequestConfiguration(PCS_CONNECTION connection, std::uint16_t handle, CONFIG_REQ* req);
RETCODE CsReleaseConfiguration(PCS_CONNECTION connection, std::uint16_t handle,
                               std::uint16_t socket);
// Vendor-specific (Softex): available I/O range, report card status, report
// client network device, internal revision.
RETCODE CsVendorAvailableIO(PCS_CONNECTION connection, std::uint16_t handle, IO_RANGE_REQ* req);
RETCODE CsVendorReportCardStatus(PCS_CONNECTION connection, std::uint16_t handle,
                                 std::uint16_t socket, std::uint32_t status);
RETCODE CsVendorReportNetworkDevice(PCS_CONNECTION connection, std::uint16_t handle,
                                    const std::uint8_t* record, std::uint32_t length);
RETCODE CsVendorInternalRevision(PCS_CONNECTION connection, std::uint32_t* revision);

}  // namespace corvex::cardservices
