// The NDIS calls of platform/ndis.h, carried out by the active host.
//
// A call that names an adapter checks the handle first; a handle the host
// never gave out (or one of a halted adapter) is logged and the call fails or
// does nothing, so a driver fault shows in the log instead of corrupting the
// host.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <limits>

#include "platform/ndis.h"
#include "platform/ndishost/host_core.h"
#include "platform/ndishost/instances.h"
#include "platform/ndishost/keywords.h"
#include "platform/text/utf16.h"

namespace corvex::ndis {

using ndishost::ConfigHandle;
using ndishost::HostAdapter;
using ndishost::HostCore;

namespace {

// Ports below this belong to the system board (DMA, interrupt and timer
// controllers, keyboard); the system never grants them to an adapter.
constexpr UINT kFirstAdapterPort = 0x100;
// One past the last 16-bit port, so a claimed range may end at port 0xFFFF but not beyond it.
constexpr UINT kPortSpaceEnd = 0x10000;
// The largest memory window the host maps, and the top of the 32-bit bus.
constexpr UINT kMaxWindow = 16u << 20;
constexpr std::uint64_t kBusMemoryEnd = 1ull << 32;
// Values an error-log entry can carry (the system's entry has room for this many).
constexpr ULONG kMaxErrorValues = 32;

constexpr ULONG kPciVendorOffset = 0x00;
constexpr ULONG kPciCommandOffset = 0x04;
constexpr ULONG kPciFirstBar = 0x10;
constexpr ULONG kPciBarCount = 6;
constexpr ULONG kPciInterruptLine = 0x3C;
// Bits 0 and 1 of the PCI command register, which turn on I/O and memory decoding.
constexpr USHORT kPciDecodeIoAndMemory = 0x0003;

// May be null. Calls that dereference host() directly do so only after adapterOf or configOf
// returned non-null, and both of those return null when no host is active.
HostCore* host() {
    return HostCore::active();
}

// Returns null when no host is active or when the host rejects the handle; the NDIS call's name is
// passed on along with the handle.
HostAdapter* adapterOf(NDIS_HANDLE handle, const char* call) {
    HostCore* core = host();
    return core != nullptr ? core->adapterFromHandle(handle, call) : nullptr;
}

// A configuration handle is valid only while it is in configHandles, from NdisOpenConfiguration
// until NdisCloseConfiguration. The pointer is not dereferenced before this membership test, so a
// stray or closed handle is only logged.
ConfigHandle* configOf(NDIS_HANDLE handle, const char* call) {
    HostCore* core = host();
    if (core == nullptr) {
        return nullptr;
    }
    auto* h = static_cast<ConfigHandle*>(handle);
    if (core->configHandles.count(h) == 0) {
        core->logf("{}: not an open configuration handle; the call is ignored", call);
        return nullptr;
    }
    return h;
}

// NDIS_STRING Length counts bytes, so it is halved to get UTF-16 units, and an odd last byte is
// dropped. A missing string or buffer gives an empty name, which the configuration calls treat as
// failure.
std::string keywordName(const NDIS_STRING* keyword) {
    if (keyword == nullptr || keyword->Buffer == nullptr) {
        return {};
    }
    return text::utf16ToUtf8(std::u16string_view(keyword->Buffer, keyword->Length / 2));
}

// The memory window holding [address, address + width), if any.
ndishost::MemoryWindow* windowAt(HostCore& core, const void* address, std::size_t width) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (auto& w : core.windows) {
        // Written as an offset comparison so that a + width cannot overflow. For a width-2 access,
        // begin + length - 2 fits, but begin + length - 1 does not.
        if (a >= w->begin() && a - w->begin() + width <= w->length) {
            return w.get();
        }
    }
    core.logf("register access at host address {} is outside every mapped window", address);
    return nullptr;
}

// The offset from the window's begin() carries over to its physical base: a host address 0x10 past
// begin() of a window at physical 0xFEB00000 becomes bus address 0xFEB00010.
std::uint64_t busAddress(const ndishost::MemoryWindow& w, const void* address) {
    return w.physical + (reinterpret_cast<std::uintptr_t>(address) - w.begin());
}

// The bytes start at 0xFF, and the readConfig result is not checked, so bytes that are not read
// come back as ones. Bytes are assembled little-endian.
std::uint32_t readConfig32(PciBus& pci, ULONG slot, ULONG offset) {
    std::uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    pci.readConfig(0, slot, offset, b, 4);
    // The top byte is widened before its shift, because an int promoted from 0x80 or more and
    // shifted by 24 would overflow int.
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
           (static_cast<std::uint32_t>(b[3]) << 24);
}

void writeConfig32(PciBus& pci, ULONG slot, ULONG offset, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    pci.writeConfig(0, slot, offset, b, 4);
}

// The size a base address register decodes: write all ones, read back the
// address bits the device lets through, restore.
std::uint32_t barSizeMask(PciBus& pci, ULONG slot, ULONG offset, std::uint32_t original) {
    // The register holds all ones between the two writes. The raw read-back, flag bits included,
    // is returned, and the caller treats 0 or all ones as no register.
    writeConfig32(pci, slot, offset, 0xFFFFFFFF);
    const std::uint32_t mask = readConfig32(pci, slot, offset);
    writeConfig32(pci, slot, offset, original);
    return mask;
}

}  // namespace

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

void NdisInitUnicodeString(PNDIS_STRING destination, const WCHAR* source) {
    if (destination == nullptr) {
        return;
    }
    // The count stops at 0x7FFE characters so that both byte counts fit a USHORT: at the cap,
    // Length is 0xFFFC and MaximumLength is 0xFFFE. A null source gives 0 for both and a null
    // Buffer.
    std::size_t n = 0;
    if (source != nullptr) {
        while (source[n] != 0 && n < 0x7FFE) {
            ++n;
        }
    }
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength =
        source != nullptr ? static_cast<USHORT>((n + 1) * sizeof(WCHAR)) : 0;
    // The caller's characters are pointed at, not copied, so the source must outlive the string.
    destination->Buffer = const_cast<PWSTR>(source);
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

void NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext) {
    *Status = NDIS_STATUS_FAILURE;
    *ConfigurationHandle = nullptr;
    // Both outputs are preset to failure and null, so every early return leaves them that way.
    HostAdapter* a = adapterOf(WrapperConfigurationContext, "NdisOpenConfiguration");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    const std::string key = ndishost::parametersKey(a->instance);
    // No handle is made for an instance that has no Parameters key.
    if (!core.registry.keyExists(Hive::LocalMachine, key)) {
        core.logf("{}: no parameters key {}", a->instance, key);
        return;
    }
    // The heap object stays alive while it is in configHandles, and NdisCloseConfiguration deletes
    // it; everything handed out through it lives in its members until then.
    auto* h = new ConfigHandle;
    h->adapter = a;
    RegValue env;
    // An Environment of 0 switches this handle to one-byte strings for both reads and writes. The
    // value is read as hex, so a DWORD 0, "0" and "0x0" all count. A missing or unreadable
    // Environment, or any other value, keeps UTF-16.
    if (core.registry.queryValue(Hive::LocalMachine, key, "Environment", env).ok()) {
        const auto reading = ndishost::readKeyword(env, NdisParameterHexInteger);
        h->eightBitStrings = reading.status == NDIS_STATUS_SUCCESS && reading.integer == 0;
    }
    core.configHandles.insert(h);
    *ConfigurationHandle = h;
    *Status = NDIS_STATUS_SUCCESS;
}

void NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                           NDIS_PARAMETER_TYPE ParameterType) {
    *Status = NDIS_STATUS_FAILURE;
    *ParameterValue = nullptr;
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisReadConfiguration");
    if (h == nullptr) {
        return;
    }
    HostCore& core = *host();
    // An empty keyword name fails without touching the registry.
    const std::string name = keywordName(Keyword);
    RegValue value;
    if (name.empty() || !core.registry
                             .queryValue(Hive::LocalMachine,
                                         ndishost::parametersKey(h->adapter->instance), name, value)
                             .ok()) {
        return;
    }
    // A keyword that cannot be read as asked for is absent to the driver,
    // which keeps its default (a text SSID1 read as a number first, say).
    const auto reading = ndishost::readKeyword(value, ParameterType);
    if (reading.status != NDIS_STATUS_SUCCESS) {
        return;
    }
    // Every successful read appends a new entry instead of reusing one, so repeated reads of one
    // keyword grow the handle until it is closed.
    NDIS_CONFIGURATION_PARAMETER& p = h->parameters.emplace_back();
    p.ParameterType = reading.type;
    if (reading.type != NdisParameterString) {
        p.ParameterData.IntegerData = reading.integer;
    } else {
        // The registry text is held as UTF-8 and converted to UTF-16 first; the one-byte path
        // below narrows from that.
        std::u16string wide = text::utf8ToUtf16(reading.text);
        std::u16string& storage = h->wideTexts.emplace_back();
        std::size_t bytes = 0;
        // Characters above 0xFF become '?': "Café" packs to four bytes, but U+0100 turns into '?'.
        if (h->eightBitStrings) {
            // Windows 9x strings: one byte per character, packed.
            std::string narrow;
            for (char16_t c : wide) {
                narrow += c <= 0xFF ? static_cast<char>(c) : '?';
            }
            bytes = narrow.size();
            // The packed bytes sit in a char16_t buffer of bytes/2 + 1 units, which always leaves
            // at least one zero byte after them: 5 bytes get 3 units (6 bytes), and 4 bytes also
            // get 3 units.
            storage.assign(bytes / 2 + 1, u'\0');
            std::memcpy(storage.data(), narrow.data(), bytes);
        } else {
            bytes = wide.size() * sizeof(WCHAR);
            storage = std::move(wide);
        }
        // Length is held to 0xFFFC so it fits the USHORT. MaximumLength covers the storage plus
        // the terminating char16_t that std::u16string keeps after it, capped at 0xFFFE.
        const std::size_t capped = std::min<std::size_t>(bytes, 0xFFFC);
        p.ParameterData.StringData.Length = static_cast<USHORT>(capped);
        p.ParameterData.StringData.MaximumLength =
            static_cast<USHORT>(std::min<std::size_t>(storage.size() * sizeof(WCHAR) + 2, 0xFFFE));
        // Buffer points into storage owned by the handle, so it is valid only until
        // NdisCloseConfiguration.
        p.ParameterData.StringData.Buffer = storage.data();
    }
    *ParameterValue = &p;
    *Status = NDIS_STATUS_SUCCESS;
}

void NdisWriteConfiguration(PNDIS_STATUS Status, NDIS_HANDLE ConfigurationHandle,
                            PNDIS_STRING Keyword, PNDIS_CONFIGURATION_PARAMETER ParameterValue) {
    *Status = NDIS_STATUS_FAILURE;
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisWriteConfiguration");
    // A null parameter value fails like a bad handle.
    if (h == nullptr || ParameterValue == nullptr) {
        return;
    }
    HostCore& core = *host();
    const std::string name = keywordName(Keyword);
    if (name.empty()) {
        return;
    }
    RegValue value;
    // Both integer types are stored as REG_DWORD, so a value written as hex reads back typed
    // NdisParameterInteger, whatever type is asked for.
    switch (ParameterValue->ParameterType) {
        case NdisParameterInteger:
        case NdisParameterHexInteger:
            value = RegValue::dword(ParameterValue->ParameterData.IntegerData);
            break;
        case NdisParameterString: {
            const NDIS_STRING& s = ParameterValue->ParameterData.StringData;
            // An empty string with a null buffer is accepted and writes an empty REG_SZ.
            if (s.Length > 0 && s.Buffer == nullptr) {
                return;
            }
            std::string text;
            if (h->eightBitStrings) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(s.Buffer);
                // In one-byte mode Length counts bytes, and each byte is widened to one UTF-16
                // unit before conversion, the reverse of the read path.
                std::u16string wide(bytes, bytes + s.Length);
                text = text::utf16ToUtf8(wide);
            } else {
                // Length counts bytes, so half of it is the number of UTF-16 units.
                text = text::utf16ToUtf8(std::u16string_view(s.Buffer, s.Length / 2));
            }
            value = RegValue::sz(std::move(text));
            break;
        }
        // Other parameter types report NDIS_STATUS_NOT_SUPPORTED rather than the generic failure.
        default:
            *Status = NDIS_STATUS_NOT_SUPPORTED;
            return;
    }
    // The value goes straight to the instance's Parameters key; every later read queries the
    // registry again and sees it.
    const auto result = core.registry.setValue(
        Hive::LocalMachine, ndishost::parametersKey(h->adapter->instance), name, value);
    if (!result.ok()) {
        core.logf("{}: keyword {} not written: {}", h->adapter->instance, name, result.message);
        return;
    }
    *Status = NDIS_STATUS_SUCCESS;
}

// All three outputs are reset first, so every failure leaves a null address and a zero length.
void NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle) {
    *Status = NDIS_STATUS_FAILURE;
    *NetworkAddress = nullptr;
    *NetworkAddressLength = 0;
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisReadNetworkAddress");
    if (h == nullptr) {
        return;
    }
    HostCore& core = *host();
    RegValue value;
    // A missing keyword fails quietly, while a malformed one is logged below.
    if (!core.registry
             .queryValue(Hive::LocalMachine, ndishost::parametersKey(h->adapter->instance),
                         "NetworkAddress", value)
             .ok()) {
        return;
    }
    const std::string* text = value.text();
    // A value without text, such as a DWORD, is treated like bad text: it is logged and the call
    // fails.
    auto bytes = text != nullptr ? ndishost::parseNetworkAddress(*text) : std::nullopt;
    if (!bytes) {
        core.logf("{}: keyword NetworkAddress is not hexadecimal digits, two per byte",
                  h->adapter->instance);
        return;
    }
    // The bytes are kept by the handle and the returned pointer points into them, so the address
    // is valid only until the handle is closed.
    auto& stored = h->addresses.emplace_back(std::move(*bytes));
    *NetworkAddress = stored.data();
    *NetworkAddressLength = static_cast<UINT>(stored.size());
    *Status = NDIS_STATUS_SUCCESS;
}

// Only a handle still in configHandles is deleted, so a second close is logged rather than freeing
// twice. Every reading handed out through the handle goes away with it.
void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle) {
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisCloseConfiguration");
    if (h == nullptr) {
        return;
    }
    host()->configHandles.erase(h);
    delete h;
}

// ---------------------------------------------------------------------------
// Packets and buffers
// ---------------------------------------------------------------------------

void NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount,
                     PNDIS_BUFFER* FirstBuffer, PUINT TotalPacketLength) {
    // The counts are computed once and cached under ValidCounts. Changes to the buffer chain after
    // that are not seen until something clears ValidCounts.
    NDIS_PACKET_PRIVATE& p = Packet->Private;
    if (!p.ValidCounts) {
        UINT pages = 0;
        UINT count = 0;
        UINT total = 0;
        for (NDIS_BUFFER* b = p.Head; b != nullptr; b = b->Next) {
            ++count;
            total += b->Length;
            if (b->Length > 0) {
                // Pages spanned equals the offset within the first page plus the length, rounded
                // up. With 4096-byte pages, 100 bytes at offset 4050 give (4050 + 100 + 4095) /
                // 4096 = 2 pages. A zero-length buffer counts as a buffer but adds no pages.
                const auto start =
                    reinterpret_cast<std::uintptr_t>(b->VirtualAddress) % NDIS_PAGE_SIZE;
                pages +=
                    static_cast<UINT>((start + b->Length + NDIS_PAGE_SIZE - 1) / NDIS_PAGE_SIZE);
            }
        }
        p.PhysicalCount = pages;
        p.Count = count;
        p.TotalLength = total;
        p.ValidCounts = TRUE;
    }
    // Each output is optional; a null pointer just skips that value.
    if (PhysicalBufferCount != nullptr) {
        *PhysicalBufferCount = p.PhysicalCount;
    }
    if (BufferCount != nullptr) {
        *BufferCount = p.Count;
    }
    if (FirstBuffer != nullptr) {
        *FirstBuffer = p.Head;
    }
    if (TotalPacketLength != nullptr) {
        *TotalPacketLength = p.TotalLength;
    }
}

// Buffer itself is dereferenced without a check and must not be null; only the outputs are
// optional.
void NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length) {
    if (VirtualAddress != nullptr) {
        *VirtualAddress = Buffer->VirtualAddress;
    }
    if (Length != nullptr) {
        *Length = Buffer->Length;
    }
}

// Unlike NdisQueryBuffer, both outputs are required here.
void NdisQueryBufferOffset(PNDIS_BUFFER Buffer, PUINT Offset, PUINT Length) {
    *Offset = Buffer->ByteOffset;
    *Length = Buffer->Length;
}

// Gives null after the last buffer of a chain.
void NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer) {
    *NextBuffer = CurrentBuffer->Next;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void NdisInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1, PVOID, PVOID) {
    *NdisWrapperHandle = nullptr;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    // A mismatched driver object is only logged; the wrapper opens anyway.
    if (SystemSpecific1 != &core->driverObject) {
        core->log("NdisInitializeWrapper: not the driver object DriverEntry received");
    }
    // The wrapper handle is the host's single driver record, which NdisMRegisterMiniport and
    // NdisTerminateWrapper compare against.
    core->driver.wrapperOpen = true;
    *NdisWrapperHandle = &core->driver;
}

NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                  PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                  UINT CharacteristicsLength) {
    HostCore* core = host();
    // Registration needs exactly the handle NdisInitializeWrapper gave out, with the wrapper still
    // open.
    if (core == nullptr || NdisWrapperHandle != &core->driver || !core->driver.wrapperOpen) {
        if (core != nullptr) {
            core->log("NdisMRegisterMiniport: not a wrapper handle of this host");
        }
        return NDIS_STATUS_FAILURE;
    }
    const auto& c = *MiniportCharacteristics;
    UINT needed = 0;
    // Only NDIS 4.0 and 3.0 are accepted. A 3.0 table ends before ReturnPacketHandler, so only
    // that prefix is required and copied.
    if (c.MajorNdisVersion == 4 && c.MinorNdisVersion == 0) {
        needed = sizeof(NDIS_MINIPORT_CHARACTERISTICS);
    } else if (c.MajorNdisVersion == 3 && c.MinorNdisVersion == 0) {
        needed = offsetof(NDIS_MINIPORT_CHARACTERISTICS, ReturnPacketHandler);
    } else {
        core->logf("NdisMRegisterMiniport: NDIS version {}.{} is not supported", c.MajorNdisVersion,
                   c.MinorNdisVersion);
        return NDIS_STATUS_BAD_VERSION;
    }
    if (CharacteristicsLength < needed) {
        core->logf("NdisMRegisterMiniport: characteristics of {} bytes, {} needed",
                   CharacteristicsLength, needed);
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    }
    // Initialize and Halt are all an adapter needs to exist; the host answers
    // for any other handler a miniport leaves out.
    if (c.InitializeHandler == nullptr || c.HaltHandler == nullptr) {
        core->log("NdisMRegisterMiniport: the Initialize and Halt handlers are required");
        return NDIS_STATUS_BAD_CHARACTERISTICS;
    }
    // The stored table is zeroed first, so handlers beyond a 3.0 driver's prefix read as null.
    // Only the version's size is copied, so a larger CharacteristicsLength is never read past
    // that.
    core->driver.chars = NDIS_MINIPORT_CHARACTERISTICS{};
    std::memcpy(&core->driver.chars, &c, needed);
    core->driver.registered = true;
    return NDIS_STATUS_SUCCESS;
}

void NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID) {
    HostCore* core = host();
    if (core == nullptr || NdisWrapperHandle != &core->driver) {
        return;
    }
    // Clears both flags, so a later NdisMRegisterMiniport needs a fresh NdisInitializeWrapper
    // first.
    core->driver.wrapperOpen = false;
    core->driver.registered = false;
}

void NdisMSetAttributes(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                        BOOLEAN, NDIS_INTERFACE_TYPE AdapterType) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSetAttributes");
    if (a == nullptr) {
        return;
    }
    // The BOOLEAN argument is ignored; a second call overwrites the context and bus.
    a->context = MiniportAdapterContext;
    a->bus = AdapterType;
    a->attributesSet = true;
}

void NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler) {
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMRegisterAdapterShutdownHandler");
    if (a == nullptr) {
        return;
    }
    // Registering again replaces any earlier handler and context.
    a->shutdownHandler = ShutdownHandler;
    a->shutdownContext = ShutdownContext;
}

void NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle) {
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMDeregisterAdapterShutdownHandler");
    if (a == nullptr) {
        return;
    }
    a->shutdownHandler = nullptr;
    a->shutdownContext = nullptr;
}

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

void NdisRawReadPortUchar(ULONG port, UCHAR* data) {
    // With no host or no port bus, reads return all ones and writes are dropped. Port numbers are
    // not checked against the ranges claimed with NdisMRegisterIoPortRange.
    HostCore* core = host();
    *data = core != nullptr && core->machine.io != nullptr ? core->machine.io->read8(port) : 0xFF;
}

void NdisRawReadPortUshort(ULONG port, USHORT* data) {
    HostCore* core = host();
    *data =
        core != nullptr && core->machine.io != nullptr ? core->machine.io->read16(port) : 0xFFFF;
}

void NdisRawWritePortUchar(ULONG port, UCHAR data) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->write8(port, data);
    }
}

void NdisRawWritePortUshort(ULONG port, USHORT data) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->write16(port, data);
    }
}

// Without a port bus, the whole buffer is filled with all ones, as the single reads return.
void NdisRawReadPortBufferUshort(ULONG port, USHORT* buffer, ULONG count) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->readString16(port, buffer, count);
    } else {
        std::fill(buffer, buffer + count, USHORT{0xFFFF});
    }
}

void NdisRawWritePortBufferUshort(ULONG port, const USHORT* buffer, ULONG count) {
    HostCore* core = host();
    if (core != nullptr && core->machine.io != nullptr) {
        core->machine.io->writeString16(port, buffer, count);
    }
}

NDIS_STATUS NdisMRegisterIoPortRange(PVOID* PortOffset, NDIS_HANDLE MiniportAdapterHandle,
                                     UINT InitialPort, UINT NumberOfPorts) {
    *PortOffset = nullptr;
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMRegisterIoPortRange");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    // Computed in 64 bits so that InitialPort + NumberOfPorts cannot wrap a UINT.
    const std::uint64_t end = std::uint64_t{InitialPort} + NumberOfPorts;
    // Examples: 0x300 with 32 ports passes (end 0x320); 0xFFF0 with 32 ports fails because the end
    // of 0x10010 lies past the port space; 0x60 fails because it is below the first adapter port.
    if (NumberOfPorts == 0 || InitialPort < kFirstAdapterPort || end > kPortSpaceEnd) {
        // For a request of zero ports the message prints InitialPort as both ends.
        core.logf("{}: ports 0x{:X}-0x{:X} cannot be given to an adapter", a->instance, InitialPort,
                  end - (NumberOfPorts > 0 ? 1 : 0));
        return NDIS_STATUS_FAILURE;
    }
    // Ranges are half-open: 0x300 (+0x20) and 0x320 (+0x10) touch without overlapping, while 0x300
    // (+0x21) and 0x320 overlap.
    for (const auto& r : core.portRanges) {
        // An adapter may claim its own ports again; another adapter's ports
        // are a conflict.
        if (r.owner != a && InitialPort < r.base + r.count && r.base < end) {
            core.logf("{}: ports 0x{:X}-0x{:X} conflict with those of {}", a->instance, InitialPort,
                      end - 1, r.owner->instance);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    }
    // A re-claim by the same adapter adds another entry rather than merging, and each entry needs
    // its own exact release. The offset handed back is the port number itself cast to a pointer,
    // matching the raw port calls, which take port numbers.
    core.portRanges.push_back({a, InitialPort, NumberOfPorts});
    *PortOffset = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(InitialPort));
    return NDIS_STATUS_SUCCESS;
}

void NdisMDeregisterIoPortRange(NDIS_HANDLE MiniportAdapterHandle, UINT InitialPort,
                                UINT NumberOfPorts, PVOID) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMDeregisterIoPortRange");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    // A release must match the base and count of an earlier claim by the same adapter exactly; a
    // sub-range releases nothing.
    auto it = std::find_if(core.portRanges.begin(), core.portRanges.end(), [&](const auto& r) {
        return r.owner == a && r.base == InitialPort && r.count == NumberOfPorts;
    });
    if (it == core.portRanges.end()) {
        core.logf("{}: ports 0x{:X} (+{}) were not registered; nothing released", a->instance,
                  InitialPort, NumberOfPorts);
        return;
    }
    core.portRanges.erase(it);
}

// ---------------------------------------------------------------------------
// Memory windows
// ---------------------------------------------------------------------------

NDIS_STATUS NdisMMapIoSpace(PVOID* VirtualAddress, NDIS_HANDLE MiniportAdapterHandle,
                            NDIS_PHYSICAL_ADDRESS PhysicalAddress, UINT Length) {
    *VirtualAddress = nullptr;
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMMapIoSpace");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    // The sign is checked on the signed value before the unsigned start is used.
    const auto start = static_cast<std::uint64_t>(PhysicalAddress.QuadPart);
    // start + Length is computed in 64 bits, so a window may end exactly at 4 GB: 0xFFFFF000 with
    // 4096 bytes is accepted, but with 4097 bytes it is not. Windows over 16 MiB are refused.
    if (PhysicalAddress.QuadPart < 0 || Length == 0 || Length > kMaxWindow ||
        start + Length > kBusMemoryEnd || core.machine.memory == nullptr) {
        core.logf("{}: memory 0x{:X} (+{}) cannot be mapped", a->instance, start, Length);
        return NDIS_STATUS_RESOURCE_CONFLICT;
    }
    // The driver gets a host buffer of Length bytes as its virtual address. Register calls
    // recognise addresses inside it and turn them into bus accesses, so bytes the driver stores
    // into that buffer directly do not go to machine.memory.
    auto w = std::make_unique<ndishost::MemoryWindow>();
    w->owner = a;
    w->physical = start;
    w->length = Length;
    w->token = std::make_unique<std::uint8_t[]>(Length);
    *VirtualAddress = w->token.get();
    core.windows.push_back(std::move(w));
    return NDIS_STATUS_SUCCESS;
}

void NdisMUnmapIoSpace(NDIS_HANDLE MiniportAdapterHandle, PVOID VirtualAddress, UINT Length) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMUnmapIoSpace");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    // Found by owner and the exact address handed out; the address of another adapter's window is
    // not matched.
    auto it = std::find_if(core.windows.begin(), core.windows.end(), [&](const auto& w) {
        return w->owner == a && w->token.get() == VirtualAddress;
    });
    if (it == core.windows.end()) {
        core.logf("{}: {} is not a mapped window; nothing unmapped", a->instance, VirtualAddress);
        return;
    }
    // A length mismatch is only logged; the window is still removed, and later register calls at
    // its addresses fall outside every window.
    if ((*it)->length != Length) {
        core.logf("{}: window of {} bytes unmapped as {} bytes", a->instance, (*it)->length,
                  Length);
    }
    core.windows.erase(it);
}

// Reads outside every window leave all ones, and writes there are dropped, each logged by
// windowAt.
void NdisReadRegisterUchar(PUCHAR Register, PUCHAR Data) {
    *Data = 0xFF;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 1)) {
        *Data = core->machine.memory->read8(busAddress(*w, Register));
    }
}

void NdisReadRegisterUshort(PUSHORT Register, PUSHORT Data) {
    *Data = 0xFFFF;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 2)) {
        *Data = core->machine.memory->read16(busAddress(*w, Register));
    }
}

void NdisWriteRegisterUchar(PUCHAR Register, UCHAR Data) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 1)) {
        core->machine.memory->write8(busAddress(*w, Register), Data);
    }
}

void NdisWriteRegisterUshort(PUSHORT Register, USHORT Data) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    if (auto* w = windowAt(*core, Register, 2)) {
        core->machine.memory->write16(busAddress(*w, Register), Data);
    }
}

// ---------------------------------------------------------------------------
// PCI
// ---------------------------------------------------------------------------

ULONG NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                 PVOID Buffer, ULONG Length) {
    // Only bus 0 is reached. The call returns the byte count readConfig reports, or 0 on a bad
    // handle or when there is no PCI bus.
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisReadPciSlotInformation");
    if (a == nullptr || host()->machine.pci == nullptr) {
        return 0;
    }
    return static_cast<ULONG>(
        host()->machine.pci->readConfig(0, SlotNumber, Offset, Buffer, Length));
}

// Like the read: bus 0 only, returning the written count or 0.
ULONG NdisWritePciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                  PVOID Buffer, ULONG Length) {
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisWritePciSlotInformation");
    if (a == nullptr || host()->machine.pci == nullptr) {
        return 0;
    }
    return static_cast<ULONG>(
        host()->machine.pci->writeConfig(0, SlotNumber, Offset, Buffer, Length));
}

NDIS_STATUS NdisMPciAssignResources(NDIS_HANDLE MiniportHandle, ULONG SlotNumber,
                                    PNDIS_RESOURCE_LIST* AssignedResources) {
    *AssignedResources = nullptr;
    HostAdapter* a = adapterOf(MiniportHandle, "NdisMPciAssignResources");
    if (a == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    if (core.machine.pci == nullptr) {
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    PciBus& pci = *core.machine.pci;
    std::uint8_t vendor[2] = {0xFF, 0xFF};
    // A vendor ID of 0xFFFF, or a short read, counts as an empty slot.
    if (pci.readConfig(0, SlotNumber, kPciVendorOffset, vendor, 2) != 2 ||
        (vendor[0] == 0xFF && vendor[1] == 0xFF)) {
        core.logf("{}: PCI slot {} is empty", a->instance, SlotNumber);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    // The list is a separate heap object kept in the adapter's resourceLists, so the pointer given
    // to the driver stays put as later calls add lists; each call adds a new one.
    auto list = std::make_unique<NDIS_RESOURCE_LIST>();
    *list = NDIS_RESOURCE_LIST{};
    list->Version = 1;
    list->Revision = 1;
    // Every register is sized by the write-ones probe, which leaves its original contents
    // restored.
    for (ULONG bar = 0; bar < kPciBarCount; ++bar) {
        const ULONG offset = kPciFirstBar + 4 * bar;
        const std::uint32_t original = readConfig32(pci, SlotNumber, offset);
        const std::uint32_t mask = barSizeMask(pci, SlotNumber, offset, original);
        if (mask == 0 || mask == 0xFFFFFFFF) {
            continue;  // not implemented
        }
        CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count];
        d = CM_PARTIAL_RESOURCE_DESCRIPTOR{};
        // Bit 0 marks an I/O register, and its two low bits are flags. The upper half is forced to
        // ones before negating, so 16-bit decoding sizes correctly: a read-back of 0x0000FFE1
        // gives 0xFFFFFFE0 and a Length of 0x20.
        if ((original & 1) != 0) {
            // I/O space: the upper half of the register need not be decoded.
            const std::uint32_t bits = (mask & 0xFFFFFFFC) | 0xFFFF0000;
            d.Type = CmResourceTypePort;
            d.u.Port.Start.QuadPart = original & 0xFFFFFFFC;
            d.u.Port.Length = ~bits + 1;
        } else {
            d.Type = CmResourceTypeMemory;
            d.u.Memory.Start.QuadPart = original & 0xFFFFFFF0;
            // The four low flag bits are masked first: a read-back of 0xFFF00000 gives a Length of
            // 0x100000 (1 MiB).
            d.u.Memory.Length = ~(mask & 0xFFFFFFF0) + 1;
            // Type 2 in bits 1-2 marks a 64-bit register, so the loop skips the following one
            // rather than probing it and reporting it as a window of its own.
            if (((original >> 1) & 3) == 2) {
                ++bar;  // a 64-bit register spans the next one too; its high half
                        // stays zero below 4 GB
            }
        }
        ++list->Count;
    }
    std::uint8_t line = 0xFF;
    pci.readConfig(0, SlotNumber, kPciInterruptLine, &line, 1);
    if (line != 0 && line != 0xFF && list->Count < kNdisMaxResourceDescriptors) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count++];
        d = CM_PARTIAL_RESOURCE_DESCRIPTOR{};
        d.Type = CmResourceTypeInterrupt;
        d.u.Interrupt.Level = line;
        d.u.Interrupt.Vector = line;
        d.u.Interrupt.Affinity = 1;
    }
    // The system turns on the decoding of what it assigned.
    std::uint8_t command[2] = {0, 0};
    // The decode bits are turned on only when one is off, and the write-back keeps every other
    // command bit as read. If the read comes up short, decoding is left alone.
    if (pci.readConfig(0, SlotNumber, kPciCommandOffset, command, 2) == 2 &&
        (command[0] & kPciDecodeIoAndMemory) != kPciDecodeIoAndMemory) {
        command[0] |= kPciDecodeIoAndMemory;
        pci.writeConfig(0, SlotNumber, kPciCommandOffset, command, 2);
    }
    *AssignedResources = list.get();
    a->resourceLists.push_back(std::move(list));
    return NDIS_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

NDIS_STATUS NdisMRegisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                   NDIS_HANDLE MiniportAdapterHandle, UINT InterruptVector, UINT,
                                   BOOLEAN RequestIsr, BOOLEAN SharedInterrupt,
                                   NDIS_INTERRUPT_MODE) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMRegisterInterrupt");
    if (a == nullptr || Interrupt == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    HostCore& core = *host();
    if (core.machine.interrupts == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    // The driver's interrupt storage is the key, so one storage object backs at most one
    // registration at a time.
    if (core.interrupts.count(Interrupt) != 0) {
        core.logf("{}: interrupt storage registered twice", a->instance);
        return NDIS_STATUS_FAILURE;
    }
    // operator[] creates an empty user list for a new vector, which is erased again if connecting
    // fails, so only connected vectors keep an entry.
    auto& users = core.vectorUsers[InterruptVector];
    if (!users.empty()) {
        // Sharing needs every current user and the newcomer to ask for it; one exclusive user
        // blocks the vector for everyone else.
        const bool allShared =
            std::all_of(users.begin(), users.end(), [](const auto* r) { return r->shared; });
        if (!SharedInterrupt || !allShared) {
            core.logf("{}: interrupt {} is taken by {}", a->instance, InterruptVector,
                      users.front()->adapter->instance);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    } else {
        HostCore* c = &core;
        const std::uint32_t vector = InterruptVector;
        // Only the first user of a vector connects it. The machine's callback only records the
        // vector in pendingVectors and runs nothing of the driver.
        if (!core.machine.interrupts->connect(vector,
                                              [c, vector] { c->pendingVectors.insert(vector); })) {
            core.vectorUsers.erase(vector);
            core.logf("{}: interrupt {} cannot be connected", a->instance, vector);
            return NDIS_STATUS_RESOURCE_CONFLICT;
        }
    }
    auto record = std::make_unique<ndishost::InterruptRecord>();
    record->adapter = a;
    record->storage = Interrupt;
    record->vector = InterruptVector;
    record->shared = SharedInterrupt != FALSE;
    record->requestIsr = RequestIsr != FALSE;
    // HostReserved links the driver's storage back to the host record, and
    // NdisMDeregisterInterrupt clears it.
    Interrupt->HostReserved = record.get();
    Interrupt->Vector = InterruptVector;
    Interrupt->Shared = SharedInterrupt;
    core.vectorUsers[InterruptVector].push_back(record.get());
    core.interrupts[Interrupt] = std::move(record);
    // A line already raised at registration is marked pending straight away rather than waiting
    // for the connect callback.
    if (core.machine.interrupts->level(InterruptVector)) {
        core.pendingVectors.insert(InterruptVector);
    }
    return NDIS_STATUS_SUCCESS;
}

// The last user of a vector drops its pending mark and disconnects it; while other users remain,
// the vector stays connected. Storage that is not registered is only logged.
void NdisMDeregisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto it = core->interrupts.find(Interrupt);
    if (it == core->interrupts.end()) {
        core->log("NdisMDeregisterInterrupt: the interrupt is not registered");
        return;
    }
    const std::uint32_t vector = it->second->vector;
    auto& users = core->vectorUsers[vector];
    std::erase(users, it->second.get());
    if (users.empty()) {
        core->vectorUsers.erase(vector);
        core->pendingVectors.erase(vector);
        if (core->machine.interrupts != nullptr) {
            core->machine.interrupts->disconnect(vector);
        }
    }
    core->interrupts.erase(it);
    Interrupt->HostReserved = nullptr;
}

BOOLEAN NdisMSynchronizeWithInterrupt(PNDIS_MINIPORT_INTERRUPT,
                                      SYNCHRONIZE_FUNCTION SynchronizeFunction,
                                      PVOID SynchronizeContext) {
    // The ISR runs only between handlers, so it cannot run meanwhile.
    return SynchronizeFunction(SynchronizeContext);
}

// ---------------------------------------------------------------------------
// Timers and stalls
// ---------------------------------------------------------------------------

void NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMInitializeTimer");
    if (a == nullptr || Timer == nullptr || TimerFunction == nullptr) {
        return;
    }
    HostCore& core = *host();
    // Reinitializing storage that already holds a timer cancels its clock event and drops its
    // record, so an event or callback already posted for the old serial finds nothing and is
    // dropped.
    if (auto old = core.timerByStorage.find(Timer); old != core.timerByStorage.end()) {
        if (auto t = core.timers.find(old->second); t != core.timers.end()) {
            if (t->second->clockId != Clock::kNoTimer) {
                core.clock.cancel(t->second->clockId);
            }
            core.timers.erase(t);
        }
        core.timerByStorage.erase(old);
    }
    // Each initialization takes the next serial, so old clock events and posted callbacks cannot
    // reach the new record.
    const std::uint64_t serial = core.nextTimerSerial++;
    auto record = std::make_unique<ndishost::TimerRecord>();
    record->adapter = a;
    record->storage = Timer;
    record->function = TimerFunction;
    record->context = FunctionContext;
    core.timers[serial] = std::move(record);
    core.timerByStorage[Timer] = serial;
    // The host keeps its state in its own maps; the storage fields are only mirrored here.
    Timer->HostReserved = nullptr;
    Timer->Function = TimerFunction;
    Timer->Context = FunctionContext;
}

void NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay) {
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto found = core->timerByStorage.find(Timer);
    if (found == core->timerByStorage.end()) {
        core->log("NdisMSetTimer: the timer was never initialized");
        return;
    }
    const std::uint64_t serial = found->second;
    ndishost::TimerRecord& t = *core->timers.at(serial);
    // Setting an armed timer restarts it. The old event is cancelled, a queued callback goes stale
    // through queued = false and the bumped generation, and the new event carries the new
    // generation.
    if (t.clockId != Clock::kNoTimer) {
        core->clock.cancel(t.clockId);
    }
    t.queued = false;
    const std::uint64_t generation = ++t.generation;
    // The milliseconds are turned into microseconds: 50 ms schedules 50000 µs ahead.
    t.clockId =
        core->clock.schedule(Micros{MillisecondsToDelay} * 1000,
                             [core, serial, generation] { core->timerFired(serial, generation); });
}

void NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, PBOOLEAN TimerCancelled) {
    *TimerCancelled = FALSE;
    HostCore* core = host();
    if (core == nullptr) {
        return;
    }
    auto found = core->timerByStorage.find(Timer);
    if (found == core->timerByStorage.end()) {
        core->log("NdisMCancelTimer: the timer was never initialized");
        return;
    }
    ndishost::TimerRecord& t = *core->timers.at(found->second);
    // TRUE when the timer was armed on the clock, or had fired with its callback still queued;
    // either way the generation bump makes the pending event or callback stale. A timer whose
    // callback already ran, or that was never set, gives FALSE.
    if (t.clockId != Clock::kNoTimer) {
        core->clock.cancel(t.clockId);
        t.clockId = Clock::kNoTimer;
        ++t.generation;
        *TimerCancelled = TRUE;
    } else if (t.queued) {
        t.queued = false;
        ++t.generation;
        *TimerCancelled = TRUE;
    }
}

void NdisStallExecution(UINT microseconds) {
    if (HostCore* core = host()) {
        // Nothing waits when no host is active.
        core->clock.stall(microseconds);
    }
}

// ---------------------------------------------------------------------------
// Indications and completions
// ---------------------------------------------------------------------------

void NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                         PVOID StatusBuffer, UINT StatusBufferSize) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMIndicateStatus");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    // Without a buffer the bindings get an empty span, whatever size was passed.
    const std::span<const std::uint8_t> buffer =
        StatusBuffer != nullptr
            ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(StatusBuffer),
                                            StatusBufferSize)
            : std::span<const std::uint8_t>();
    core.logf("{}: status 0x{:08X} indicated", a->instance, GeneralStatus);
    // Bindings are walked over a copy, so a binding that changes core.bindings during its callback
    // does not disturb the loop.
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(core.bindings)) {
        b->statusIndicated(a->id, GeneralStatus, buffer);
    }
}

void NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMIndicateStatusComplete");
    if (a == nullptr) {
        return;
    }
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(host()->bindings)) {
        b->statusComplete(a->id);
    }
}

void NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext,
                             PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                             UINT LookaheadBufferSize, UINT PacketSize) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceive");
    if (a == nullptr) {
        return;
    }
    // Checked for a valid handle like every other call, then passed on to the host whole.
    host()->indicateReceive(*a, MiniportReceiveContext, HeaderBuffer, HeaderBufferSize,
                            LookaheadBuffer, LookaheadBufferSize, PacketSize);
}

void NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceiveComplete");
    if (a == nullptr) {
        return;
    }
    for (auto* b : std::vector<ndishost::ProtocolBinding*>(host()->bindings)) {
        b->receiveComplete(a->id);
    }
}

void NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSendComplete");
    if (a == nullptr) {
        return;
    }
    host()->completeSend(*a, Packet, Status);
}

void NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMQueryInformationComplete");
    if (a == nullptr) {
        return;
    }
    // Rejected unless a request is active and it is a query; a set must finish through
    // NdisMSetInformationComplete.
    if (!a->activeRequest || a->activeRequest->isSet) {
        host()->logf("{}: query completion with no query pending", a->instance);
        return;
    }
    host()->completeRequest(*a, Status);
}

void NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMSetInformationComplete");
    if (a == nullptr) {
        return;
    }
    // The mirror of the query check: only an active set request may complete here.
    if (!a->activeRequest || !a->activeRequest->isSet) {
        host()->logf("{}: set completion with no set pending", a->instance);
        return;
    }
    host()->completeRequest(*a, Status);
}

void NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                        BOOLEAN AddressingReset) {
    HostAdapter* a = adapterOf(MiniportAdapterHandle, "NdisMResetComplete");
    if (a == nullptr) {
        return;
    }
    // AddressingReset is turned into a bool for the host.
    host()->finishReset(*a, Status, AddressingReset != FALSE);
}

// ---------------------------------------------------------------------------
// Error log
// ---------------------------------------------------------------------------

void NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode,
                            ULONG NumberOfErrorValues, ...) {
    HostAdapter* a = adapterOf(NdisAdapterHandle, "NdisWriteErrorLogEntry");
    if (a == nullptr) {
        return;
    }
    std::vector<std::uint32_t> values;
    std::va_list args;
    va_start(args, NumberOfErrorValues);
    // At most 32 values are read and any extra ones are ignored. Each is read as a ULONG, so
    // callers must pass values of that width.
    for (ULONG i = 0; i < std::min(NumberOfErrorValues, kMaxErrorValues); ++i) {
        values.push_back(va_arg(args, ULONG));
    }
    va_end(args);
    host()->writeErrorLog(*a, ErrorCode, std::move(values));
}

// ---------------------------------------------------------------------------
// Memory and locks
// ---------------------------------------------------------------------------

NDIS_STATUS NdisAllocateMemory(PVOID* VirtualAddress, UINT Length, UINT, NDIS_PHYSICAL_ADDRESS) {
    *VirtualAddress = nullptr;
    HostCore* core = host();
    // While failAllocations is above zero, each call fails before anything else and counts it down
    // by one; a zero Length fails too.
    if (core != nullptr && core->failAllocations > 0) {
        --core->failAllocations;
        return NDIS_STATUS_FAILURE;
    }
    if (Length == 0) {
        return NDIS_STATUS_FAILURE;
    }
    void* p = std::malloc(Length);
    if (p == nullptr) {
        return NDIS_STATUS_FAILURE;
    }
    // Without a host the block is not tracked. NdisFreeMemory then frees it only if no host is
    // active at that time either; an active host logs it and keeps it.
    if (core != nullptr) {
        core->allocations[p] = Length;
    }
    *VirtualAddress = p;
    return NDIS_STATUS_SUCCESS;
}

void NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT) {
    if (VirtualAddress == nullptr) {
        return;
    }
    HostCore* core = host();
    if (core == nullptr) {
        std::free(VirtualAddress);
        return;
    }
    auto it = core->allocations.find(VirtualAddress);
    if (it == core->allocations.end()) {
        core->logf("NdisFreeMemory: {} was not allocated by NdisAllocateMemory; not freed",
                   VirtualAddress);
        return;
    }
    // A length mismatch is logged, but the block is still freed.
    if (it->second != Length) {
        core->logf("NdisFreeMemory: a block of {} bytes freed as {} bytes", it->second, Length);
    }
    core->allocations.erase(it);
    std::free(VirtualAddress);
}

// A plain atomic word: 0 means free and 1 means held.
void NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    __atomic_store_n(&SpinLock->Locked, 0u, __ATOMIC_RELEASE);
}

// The lock owns nothing, so there is nothing to release.
void NdisFreeSpinLock(PNDIS_SPIN_LOCK) {}

void NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    // Busy-waits with no yield and no owner check. The lock is not recursive: acquiring it twice
    // on one thread never returns.
    while (__atomic_exchange_n(&SpinLock->Locked, 1u, __ATOMIC_ACQUIRE) != 0) {
    }
}

void NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    __atomic_store_n(&SpinLock->Locked, 0u, __ATOMIC_RELEASE);
}

}  // namespace corvex::ndis
