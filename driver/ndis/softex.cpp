#include "driver/ndis/softex.h"

#include <cstring>

#include "driver/globals.h"
#include "driver/hw/control.h"
#include "driver/ndis/bring_up.h"

namespace corvex::driver {

using namespace cardservices;

namespace {

_PCMCIA_DRIVER_INFO DriverInfo{};

constexpr USHORT kClientAttributes = 0x000C;
constexpr USHORT kEventMask = 0x0FFF;
constexpr USHORT kCsVersion = 0x0500;
constexpr USHORT kIoAttributes = 0x0008;  // 16-bit data path
constexpr USHORT kIoAddrLines = 16;
constexpr USHORT kIoBaseLimit = 0x7FF;
constexpr USHORT kIoStep = 16;
constexpr ULONG kTupleBufferBytes = 150;
constexpr ULONG kDefaultConfigBase = 0x3E0;
constexpr UCHAR kDefaultVcc = 50;
constexpr ULONG kCardStatusUnknownAddress = 1;
constexpr ULONG kCardStatusReady = 0x40;
constexpr ULONG kSocketLimit = 256;

constexpr char kClientName[] = "RMX200";
constexpr char kClientVendor[] = "Copyright (c) Corvex";
constexpr ULONG kNetworkDevInfoBytes = 52;

// ---- Requests with the adapter's own handle ----------------------------------------------------

PCS_CONNECTION Connection() {
    return PcmciaInfo->Connection;
}

void ReportCardStatus(_CARD* card, USHORT socket, ULONG status) {
    CsVendorReportCardStatus(Connection(), card->CsClientHandle, socket, status);
}

// The client network device report `_NETWORK_DEV_INFO_T`: the model name
// (NUL-terminated in 50 bytes) and the socket.
void ReportNetworkDevice(_CARD* card, USHORT socket) {
    UCHAR record[kNetworkDevInfoBytes] = {};
    for (ULONG i = 0; i < 49 && card->ModelName[i] != '\0'; ++i) {
        record[i] = static_cast<UCHAR>(card->ModelName[i]);
    }
    record[50] = static_cast<UCHAR>(socket & 0xFF);
    record[51] = static_cast<UCHAR>(socket >> 8);
    CsVendorReportNetworkDevice(Connection(), card->CsClientHandle, record, sizeof(record));
}

IO_REQ WindowRequest(USHORT socket, USHORT base, USHORT ports) {
    IO_REQ req;
    req.Socket = socket;
    req.BasePort1 = base;
    req.NumPorts1 = ports;
    req.Attributes1 = kIoAttributes;
    req.IOAddrLines = kIoAddrLines;
    return req;
}

// RequestIO: one window of the adapter's ports, tried from its previous base
// upwards in steps of 16 below 0x7FF, each grant registered with NDIS.
bool RequestIO(_CARD* card, USHORT socket) {
    // Every attach asks for the register block and one port more.
    const USHORT ports = static_cast<USHORT>(kIoLength + 1);
    USHORT base = static_cast<USHORT>(card->InitialPort & 0xFFFF);
    if (base == 0) {
        IO_RANGE_REQ range;
        range.Length = static_cast<USHORT>(kIoLength);
        range.Low = 0;
        range.High = 0xFFFF;
        if (CsVendorAvailableIO(Connection(), card->CsClientHandle, &range) != CS_SUCCESS) {
            return false;
        }
        base = range.Base;
    }
    // The adapter holds one port range: the one registered from its keywords
    // (or a previous window) goes before the window's is registered.
    if (card->PortsRegistered) {
        NdisMDeregisterIoPortRange(card->AdapterHandle, card->InitialPort, card->IoLength,
                                   card->PortMapping);
        card->PortsRegistered = FALSE;
    }
    for (; base < kIoBaseLimit; base = static_cast<USHORT>(base + kIoStep)) {
        IO_REQ req = WindowRequest(socket, base, ports);
        if (CsRequestIO(Connection(), card->CsClientHandle, &req) != CS_SUCCESS) {
            continue;
        }
        card->CsFlags |= CS_FLAG_IO;
        card->InitialPort = base;
        card->IoLength = ports;
        if (NdisMRegisterIoPortRange(&card->PortMapping, card->AdapterHandle, base, ports) ==
            NDIS_STATUS_SUCCESS) {
            card->PortsRegistered = TRUE;
            card->IoBase = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(card->PortMapping));
            return true;
        }
        CsReleaseIO(Connection(), card->CsClientHandle, &req);
        card->CsFlags &= ~CS_FLAG_IO;
    }
    return false;
}

void ReleaseIO(_CARD* card, USHORT socket) {
    IO_REQ req = WindowRequest(socket, static_cast<USHORT>(card->InitialPort),
                               static_cast<USHORT>(card->IoLength));
    CsReleaseIO(Connection(), card->CsClientHandle, &req);
    if (card->PortsRegistered) {
        NdisMDeregisterIoPortRange(card->AdapterHandle, card->InitialPort, card->IoLength,
                                   card->PortMapping);
        card->PortsRegistered = FALSE;
    }
    card->CsFlags &= ~CS_FLAG_IO;
}

// RequestIRQ: exactly the adapter's interrupt, or any line when it is 0; the
// granted line becomes the adapter's interrupt number.
bool RequestIRQ(_CARD* card, USHORT socket) {
    IRQ_REQ req;
    req.Socket = socket;
    req.Attributes = 0;
    const ULONG n = card->InterruptNumber;
    req.IRQInfo1 = n == 0 ? UCHAR{0xB0} : static_cast<UCHAR>(0xA0 | (n & 0x0F));
    req.IRQInfo2 = 0xFFFF;
    if (CsRequestIRQ(Connection(), card->CsClientHandle, &req) != CS_SUCCESS) {
        return false;
    }
    card->InterruptNumber = req.AssignedIRQ;
    card->CsFlags |= CS_FLAG_IRQ;
    return true;
}

void ReleaseIRQ(_CARD* card, USHORT socket) {
    IRQ_REQ req;
    req.Socket = socket;
    req.Attributes = 0;
    req.AssignedIRQ = static_cast<USHORT>(card->InterruptNumber);
    CsReleaseIRQ(Connection(), card->CsClientHandle, &req);
    card->CsFlags &= ~CS_FLAG_IRQ;
}

// The nominal voltage of a power description's value byte, in 0.1 V units.
ULONG NominalVoltage(UCHAR value) {
    static constexpr ULONG kMantissa[16] = {10, 12, 13, 15, 20, 25, 30, 35,
                                            40, 45, 50, 55, 60, 70, 80, 90};
    ULONG v = kMantissa[(value >> 3) & 0x0F];  // tenths of the exponent's unit
    const int exponent = value & 0x07;         // 0: 10 uV ... 5: 1 V ... 7: 100 V
    for (int e = exponent; e < 5; ++e) {
        v /= 10;
    }
    for (int e = 5; e < exponent; ++e) {
        v *= 10;
    }
    return v;
}

// The supply voltages a configuration table entry gives (Vcc, Vpp); false
// when it gives none.
bool EntryVoltages(const UCHAR* entry, ULONG length, UCHAR* vcc, UCHAR* vpp) {
    ULONG at = 1;
    if ((entry[0] & 0x80) != 0) {
        ++at;  // interface description
    }
    if (at >= length) {
        return false;
    }
    const ULONG descriptions = entry[at++] & 0x03;
    bool any = false;
    for (ULONG d = 0; d < descriptions && at < length; ++d) {
        const UCHAR present = entry[at++];
        for (int bit = 0; bit < 7 && at <= length; ++bit) {
            if ((present & (1 << bit)) == 0) {
                continue;
            }
            if (at >= length) {
                return any;
            }
            const UCHAR value = entry[at];
            if (bit == 0) {
                const ULONG v = NominalVoltage(value);
                if (d == 0) {
                    *vcc = static_cast<UCHAR>(v > 0xFF ? 0xFF : v);
                    any = true;
                } else {
                    *vpp = static_cast<UCHAR>(v > 0xFF ? 0xFF : v);
                }
            }
            // Extension bytes follow while bit 7 is set.
            while (at < length && (entry[at] & 0x80) != 0) {
                ++at;
            }
            ++at;
        }
    }
    return any;
}

// GetTupleInfo: the configuration base (CISTPL_CONFIG), the configuration
// index and supply voltages (CISTPL_CFTABLE_ENTRY). A tuple that cannot be
// read leaves the defaults: base 0x3E0, index 0, Vcc 5 V, no Vpp.
bool GetTupleInfo(_CARD* card, USHORT socket, ULONG* base, UCHAR* index, UCHAR* vcc, UCHAR* vpp) {
    UCHAR buffer[kTupleBufferBytes] = {};
    USHORT length = 0;
    if (CsReadTuple(Connection(), card->CsClientHandle, socket, CISTPL_CONFIG, buffer,
                    sizeof(buffer), &length) != CS_SUCCESS) {
        return false;
    }
    const ULONG held = length < sizeof(buffer) ? length : sizeof(buffer);
    const ULONG n = (buffer[0] & 0x03) + 1;
    if (held < n + 2) {
        return false;
    }
    ULONG b = 0;
    for (ULONG i = 0; i < n; ++i) {
        b |= static_cast<ULONG>(buffer[2 + i]) << (8 * i);
    }
    *base = b;
    std::memset(buffer, 0, sizeof(buffer));
    if (CsReadTuple(Connection(), card->CsClientHandle, socket, CISTPL_CFTABLE_ENTRY, buffer,
                    sizeof(buffer), &length) != CS_SUCCESS ||
        length < 2) {
        return false;
    }
    *index = buffer[0] & 0x3F;
    const ULONG entryBytes = length < sizeof(buffer) ? length : sizeof(buffer);
    // The voltages of the entry with that index, or of the default entry.
    UCHAR v = 0;
    UCHAR p = 0;
    if (EntryVoltages(buffer, entryBytes, &v, &p)) {
        *vcc = v;
        *vpp = p;
    }
    return true;
}

bool RequestConfiguration(_CARD* card, USHORT socket) {
    ULONG base = kDefaultConfigBase;
    UCHAR index = 0;
    UCHAR vcc = kDefaultVcc;
    UCHAR vpp = 0;
    GetTupleInfo(card, socket, &base, &index, &vcc, &vpp);
    CONFIG_REQ req;
    req.Socket = socket;
    req.Attributes = 0x0002;
    req.Vcc = vcc;
    req.Vpp1 = vpp;
    req.Vpp2 = vpp;
    req.IntType = 2;
    req.ConfigBase = base;
    req.ConfigIndex = index;
    req.Present = 0x03;
    if (CsRequestConfiguration(Connection(), card->CsClientHandle, &req) != CS_SUCCESS) {
        return false;
    }
    card->CsFlags |= CS_FLAG_CONFIG;
    return true;
}

void ReleaseConfiguration(_CARD* card, USHORT socket) {
    CsReleaseConfiguration(Connection(), card->CsClientHandle, socket);
    card->CsFlags &= ~CS_FLAG_CONFIG;
}

// FreeSoftexAdapter: every card-services flag but 0x0001 cleared.
void FreeSoftexAdapter(_CARD* card) {
    card->CsFlags &= CS_FLAG_MANAGED;
}

// Gives back what the adapter holds in `socket`, in the order removal
// does: configuration, attached bit, I/O window and port range, interrupt,
// then the table entry; the adapter is left removed.
void ReleaseSocket(_CARD* card, USHORT socket) {
    if ((card->CsFlags & CS_FLAG_CONFIG) != 0) {
        ReleaseConfiguration(card, socket);
    }
    card->CsFlags &= ~CS_FLAG_ATTACHED2;
    if ((card->CsFlags & CS_FLAG_IO) != 0) {
        ReleaseIO(card, socket);
    }
    if ((card->CsFlags & CS_FLAG_IRQ) != 0) {
        ReleaseIRQ(card, socket);
    }
    if (socket < kCsSockets && PcmciaInfo->SocketTable[socket] == card) {
        PcmciaInfo->SocketTable[socket] = nullptr;
    }
    FreeSoftexAdapter(card);
    card->CsRemoved = TRUE;
}

// SoftexAttachCard: window, interrupt, configuration, bring-up. Whatever a
// failed attach obtained is given back.
bool SoftexAttachCard(_CARD* card, USHORT socket) {
    // A socket another adapter holds is not taken from it: its table entry
    // and its grants stay that adapter's.
    if (socket >= kCsSockets ||
        (PcmciaInfo->SocketTable[socket] != nullptr && PcmciaInfo->SocketTable[socket] != card)) {
        return false;
    }
    PcmciaInfo->SocketTable[socket] = card;
    if (!RequestIO(card, socket) || !RequestIRQ(card, socket) ||
        !RequestConfiguration(card, socket) || !InitHW(card)) {
        ReleaseSocket(card, socket);
        return false;
    }
    InitInterrupts(card);
    card->CsSocket = socket;
    card->CsRemoved = FALSE;
    card->CsFlags |=
        CS_FLAG_ATTACHED | CS_FLAG_ATTACHED2 | CS_FLAG_IO | CS_FLAG_IRQ | CS_FLAG_CONFIG;
    return true;
}

// CheckRegister: without a configured address the services hear card
// status 1 for the socket.
void CheckRegister(_CARD* card, USHORT socket) {
    if (!card->NetworkAddressGiven) {
        ReportCardStatus(card, socket, kCardStatusUnknownAddress);
    }
}

bool CmpMacAddr(_CARD* card) {
    return std::memcmp(card->PermanentAddress, card->CurrentAddress, kMacBytes) == 0;
}

// SaveMacAddr: the address as the `NetworkAddress` keyword (a string of 12
// lower-case hexadecimal digits).
void SaveMacAddr(_CARD* card, const UCHAR address[kMacBytes]) {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE config = nullptr;
    NdisOpenConfiguration(&status, &config, card->ConfigurationContext);
    if (status != NDIS_STATUS_SUCCESS) {
        return;
    }
    WCHAR text[13] = {};
    MakeMacAddrString(text, address);
    NDIS_STRING keyword = NDIS_STRING_CONST("NetworkAddress");
    NDIS_CONFIGURATION_PARAMETER value{};
    value.ParameterType = NdisParameterString;
    value.ParameterData.StringData.Length = 12 * sizeof(WCHAR);
    value.ParameterData.StringData.MaximumLength = 13 * sizeof(WCHAR);
    value.ParameterData.StringData.Buffer = text;
    NdisWriteConfiguration(&status, config, &keyword, &value);
    NdisCloseConfiguration(config);
}

// FindSoftexAdapter: the first listed managed adapter (all entries searched,
// empty ones skipped) whose socket is `socket`.
PCARD FindSoftexAdapter(USHORT socket) {
    for (PCARD card : AdapterArray) {
        if (card != nullptr && card->CsManaged && card->CsSocket == socket) {
            return card;
        }
    }
    return nullptr;
}

void CardInserted(USHORT socket) {
    PCARD card = FindSoftexAdapter(socket);
    if (card != nullptr && !card->CsRemoved && (card->CsFlags & CS_FLAG_ATTACHED2) != 0) {
        return;
    }
    if (card == nullptr || (card->CsFlags & CS_FLAG_ATTACHED2) != 0) {
        // No adapter holds the socket: the first listed managed adapter that
        // is attached nowhere takes it.
        card = nullptr;
        for (PCARD c : AdapterArray) {
            if (c != nullptr && c->CsManaged && (c->CsFlags & CS_FLAG_ATTACHED2) == 0) {
                card = c;
                break;
            }
        }
        if (card == nullptr) {
            return;
        }
    }
    SoftexAttachCard(card, socket);
    if (CmpMacAddr(card)) {
        ReportNetworkDevice(card, socket);
        ReportCardStatus(card, socket, kCardStatusReady);
    } else {
        ReportCardStatus(card, socket, kCardStatusUnknownAddress);
    }
}

void CardRemoved(USHORT socket) {
    if (socket >= kCsSockets || PcmciaInfo->SocketTable[socket] == nullptr) {
        return;
    }
    for (PCARD card : AdapterArray) {
        if (card != nullptr && card->CsManaged && card->CsSocket == socket && !card->CsRemoved &&
            PcmciaInfo->SocketTable[socket] == card) {
            ReleaseSocket(card, socket);
            return;
        }
    }
}

// PMSuspend: every listed adapter released as on removal (all entries
// searched, empty ones skipped).
void PMSuspend() {
    for (PCARD card : AdapterArray) {
        if (card != nullptr && card->CsManaged && !card->CsRemoved) {
            CardRemoved(card->CsSocket);
        }
    }
}

}  // namespace

_PCMCIA_DRIVER_INFO* PcmciaInfo = &DriverInfo;

void SoftexDriverReset() {
    DriverInfo = _PCMCIA_DRIVER_INFO{};
}

void SFTX_Open(_CARD* card) {
    card->CsManaged = FALSE;
    card->CsFlags &= ~CS_FLAG_MANAGED;
    // The connection is opened once per driver; a later open finds it open.
    if (PcmciaInfo->Connection == nullptr) {
        PcmciaInfo->Connection = CsOpen(kCardServicesDevice);
        if (PcmciaInfo->Connection == nullptr) {
            return;
        }
    }
    CS_INFO info;
    USHORT handle = 0;
    REGISTER_CLIENT args;
    args.Callback = Softex_CallBack;
    args.Attributes = kClientAttributes;
    args.EventMask = kEventMask;
    args.ClientData = card;
    args.Version = kCsVersion;
    if (CsGetCardServicesInfo(PcmciaInfo->Connection, &info) != CS_SUCCESS ||
        CsRegisterClient(PcmciaInfo->Connection, &args, &handle) != CS_SUCCESS) {
        // Nobody registered on a connection this open made: it closes again.
        if (PcmciaInfo->Clients == 0) {
            CsClose(PcmciaInfo->Connection);
            PcmciaInfo->Connection = nullptr;
        }
        return;
    }
    PcmciaInfo->ClientHandle = handle;
    ++PcmciaInfo->Clients;
    card->CsClientHandle = handle;
    card->CsManaged = TRUE;
    card->CsFlags |= CS_FLAG_MANAGED;
}

BOOLEAN SoftexInitCard(_CARD* card) {
    for (USHORT socket = 0; socket < kCsSockets; ++socket) {
        CheckRegister(card, socket);
        if (!SoftexAttachCard(card, socket)) {
            continue;
        }
        SaveMacAddr(card, card->PermanentAddress);
        std::memcpy(card->CurrentAddress, card->PermanentAddress, kMacBytes);
        ReportNetworkDevice(card, socket);
        ReportCardStatus(card, socket, kCardStatusReady);
        break;
    }
    return TRUE;
}

void SoftexClose(_CARD* card) {
    const bool registered = card->CsManaged != FALSE;
    if (registered && !card->CsRemoved &&
        (card->CsFlags & (CS_FLAG_IO | CS_FLAG_IRQ | CS_FLAG_CONFIG)) != 0) {
        ReleaseSocket(card, card->CsSocket);
    }
    // A halted adapter's table entry goes before its state does.
    for (PCARD& entry : PcmciaInfo->SocketTable) {
        if (entry == card) {
            entry = nullptr;
        }
    }
    card->CsManaged = FALSE;
    card->CsFlags &= CS_FLAG_MANAGED;
    if (!registered || PcmciaInfo->Connection == nullptr) {
        return;
    }
    CsDeregisterClient(PcmciaInfo->Connection, card->CsClientHandle);
    // The shared connection closes with the last client.
    if (PcmciaInfo->Clients > 0 && --PcmciaInfo->Clients == 0) {
        CsClose(PcmciaInfo->Connection);
        PcmciaInfo->Connection = nullptr;
    }
}

bool SoftexCardReady(_CARD* card) {
    return (card->CsFlags & (CS_FLAG_ATTACHED | CS_FLAG_ATTACHED2)) ==
               (CS_FLAG_ATTACHED | CS_FLAG_ATTACHED2) &&
           IsCardInserted(card);
}

void GetClientInfo(UCHAR* record, ULONG bufferSize) {
    if (record == nullptr || bufferSize < 2) {
        return;
    }
    ULONG maxLen = record[0] | (record[1] << 8);
    if (maxLen > bufferSize) {
        maxLen = bufferSize;  // never past the services' buffer
    }
    const ULONG nameLength = sizeof(kClientName) - 1;
    const ULONG vendorLength = sizeof(kClientVendor) - 1;
    const ULONG infoLen = nameLength + vendorLength + 22;
    const USHORT fields[9] = {
        static_cast<USHORT>(infoLen),
        0x001C,
        0x0100,
        0x0500,
        0x0031,
        20,
        static_cast<USHORT>(nameLength + 1),
        static_cast<USHORT>(nameLength + 21),
        static_cast<USHORT>(vendorLength + 1),
    };
    for (ULONG i = 0; i < 9; ++i) {
        const ULONG offset = 2 + 2 * i;
        if (maxLen >= offset + 2) {
            record[offset] = static_cast<UCHAR>(fields[i] & 0xFF);
            record[offset + 1] = static_cast<UCHAR>(fields[i] >> 8);
        }
    }
    if (maxLen >= 20 + nameLength + 1) {
        std::memcpy(record + 20, kClientName, nameLength + 1);
    }
    if (maxLen >= infoLen) {
        std::memcpy(record + nameLength + 21, kClientVendor, vendorLength + 1);
    }
}

void MakeMacAddrString(WCHAR out[12], const UCHAR address[kMacBytes]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (ULONG i = 0; i < kMacBytes; ++i) {
        out[2 * i] = static_cast<WCHAR>(kDigits[address[i] >> 4]);
        out[2 * i + 1] = static_cast<WCHAR>(kDigits[address[i] & 0x0F]);
    }
}

void Softex_CallBack(tagCallBackArgs* args) {
    const USHORT event = static_cast<USHORT>(args->Event & 0xFFFF);
    const USHORT socket = args->Socket;
    // Sockets beyond the table (and any number of 256 or more) are not
    // handled; the result is success for every event.
    args->Event = CS_SUCCESS;
    if (socket >= kSocketLimit || socket >= kCsSockets) {
        return;
    }
    switch (event) {
        case CS_EVENT_CARD_REMOVAL:
            CardRemoved(socket);
            break;
        case CS_EVENT_PM_SUSPEND:
            PMSuspend();
            break;
        case CS_EVENT_RESET_REQUEST:
            break;
        case CS_EVENT_CLIENT_INFO:
            if (args->Buffer != nullptr) {
                GetClientInfo(static_cast<UCHAR*>(args->Buffer), args->BufferSize);
            }
            break;
        case CS_EVENT_CARD_INSERTION:
            CardInserted(socket);
            break;
        default:
            break;
    }
}

}  // namespace corvex::driver
