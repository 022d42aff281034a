/*
 * Implements the scripted test miniport. FakeDriverEntry registers static handler functions with
 * NDIS, and each handler appends a tag to the global script's trace, then calls the test's hook
 * from script() or does the default work. Initialize allocates a FakeAdapter, which
 * standardInitialize hands to NDIS as the context later handlers receive, and lists it in the
 * script. Halt undoes what the adapter's flags say was registered and deletes it; resetScript
 * deletes any adapter left and clears everything else. The ISR masks the device and latches its
 * events, and the deferred handler acknowledges them, runs the hook and unmasks.
 */
#include "platform/ndishost/tests/fake_miniport.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/ndishost/tests/fake_device.h"

namespace corvex::ndishost::testing {

namespace {

// Persists across hosts and fixtures, holding hooks, flags, adapters and the trace until
// resetScript replaces it.
Script g_script;
// Set by NdisInitializeWrapper in FakeDriverEntry and used to register the miniport.
NDIS_HANDLE g_wrapper = nullptr;

// Four upper-case hex digits, giving trace tags such as isr:0010.
std::string hex4(USHORT v) {
    return fmt::format("{:04X}", v);
}

// Reads the 16-bit register at ioBase plus a FakeDevice register offset through NDIS raw port
// access.
USHORT readPort(const FakeAdapter& a, ULONG reg) {
    USHORT v = 0;
    NdisRawReadPortUshort(a.ioBase + reg, &v);
    return v;
}

void writePort(const FakeAdapter& a, ULONG reg, USHORT v) {
    NdisRawWritePortUshort(a.ioBase + reg, v);
}

// The context is the FakeAdapter given to NdisMInitializeTimer in standardInitialize.
void TimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back("timer");
    if (g_script.timer) {
        g_script.timer(a);
    }
}

// The context is the adapter given to NdisMRegisterAdapterShutdownHandler in Initialize.
void ShutdownHandler(PVOID context) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back("shutdown");
    if (g_script.shutdown) {
        g_script.shutdown(a);
    }
}

// The adapter is created before the hook runs, so the hook can fill it in. It joins
// script().adapters only on success; a failed initialize deletes it here, so no handler can reach
// it later.
NDIS_STATUS Initialize(PNDIS_STATUS, PUINT selected, PNDIS_MEDIUM media, UINT count,
                       NDIS_HANDLE handle, NDIS_HANDLE config) {
    g_script.trace.push_back("init");
    auto* a = new FakeAdapter;
    a->handle = handle;
    for (UINT i = 0; i < count; ++i) {
        // The last 802.3 entry in the array wins; if there is none, *selected is left as the host
        // passed it.
        if (media[i] == NdisMedium802_3) {
            *selected = i;
        }
    }
    const NDIS_STATUS status =
        g_script.initialize ? g_script.initialize(*a, config) : standardInitialize(*a, config);
    if (status != NDIS_STATUS_SUCCESS) {
        delete a;
        return status;
    }
    // Skipped when a test turns it off; Halt deregisters either way.
    if (g_script.registerShutdown) {
        NdisMRegisterAdapterShutdownHandler(handle, a, ShutdownHandler);
    }
    g_script.adapters.push_back(a);
    return NDIS_STATUS_SUCCESS;
}

// Releases only what the flags record, in the reverse order of standardInitialize (timer,
// interrupt, ports). A test that clears a flag therefore leaves that resource for the host to
// reclaim.
void Halt(NDIS_HANDLE context) {
    auto* a = static_cast<FakeAdapter*>(context);
    g_script.trace.push_back("halt");
    if (a->timerInitialized) {
        BOOLEAN cancelled = FALSE;
        NdisMCancelTimer(&a->timer, &cancelled);
    }
    if (a->interruptRegistered) {
        NdisMDeregisterInterrupt(&a->interrupt);
    }
    if (a->portsRegistered) {
        NdisMDeregisterIoPortRange(a->handle, a->ioBase, 16, nullptr);
    }
    NdisMDeregisterAdapterShutdownHandler(a->handle);
    // Removed from the script before deletion, so resetScript does not free it again.
    std::erase(g_script.adapters, a);
    delete a;
}

void Isr(PBOOLEAN recognized, PBOOLEAN queue, NDIS_HANDLE context) {
    auto& a = *static_cast<FakeAdapter*>(context);
    const USHORT events = readPort(a, FakeDevice::kEvents);
    // Zero means another device on the shared line raised it, and 0xFFFF is what an undecoded port
    // reads. Both are refused without touching the device.
    if (events == 0 || events == 0xFFFF) {
        *recognized = FALSE;
        *queue = FALSE;
        return;
    }
    // Masking drops this device's line, which is driven by events AND mask, until the deferred
    // handler unmasks it.
    writePort(a, FakeDevice::kMask, 0);
    a.pending = events;
    g_script.trace.push_back("isr:" + hex4(events));
    *recognized = TRUE;
    *queue = TRUE;
}

// Acknowledges exactly the events the ISR latched, runs the hook, and only then unmasks. An event
// raised during the hook therefore raises the line again on unmask, and the trace shows a second
// isr and dpc pair.
void HandleInterrupt(NDIS_HANDLE context) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back("dpc:" + hex4(a.pending));
    // Writing 1-bits to EVENTS clears those bits only, so events raised after the ISR ran stay
    // pending.
    writePort(a, FakeDevice::kEvents, a.pending);
    a.pending = 0;
    if (g_script.deferred) {
        g_script.deferred(a);
    }
    writePort(a, FakeDevice::kMask, 0xFFFF);
}

// Without a hook, every code is answered with its own OID number as a four-byte value.
NDIS_STATUS Query(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written,
                  PULONG needed) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back(fmt::format("query:{:08X}", oid));
    if (g_script.query) {
        return g_script.query(a, oid, buffer, length, written, needed);
    }
    // A buffer shorter than four bytes gets INVALID_LENGTH with needed set to 4; that includes a
    // null buffer of length 0.
    if (length < 4) {
        *needed = 4;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    const ULONG value = oid;
    NdisMoveMemory(buffer, &value, 4);
    *written = 4;
    return NDIS_STATUS_SUCCESS;
}

// Without a hook, Set claims to have read the whole buffer and succeeds.
NDIS_STATUS Set(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG read,
                PULONG needed) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back(fmt::format("set:{:08X}", oid));
    if (g_script.set) {
        return g_script.set(a, oid, buffer, length, read, needed);
    }
    *read = length;
    return NDIS_STATUS_SUCCESS;
}

// The total length is taken before the hook, so the trace shows it even when the hook holds the
// packet.
NDIS_STATUS Send(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
    auto& a = *static_cast<FakeAdapter*>(context);
    UINT total = 0;
    NdisQueryPacket(packet, nullptr, nullptr, nullptr, &total);
    g_script.trace.push_back(fmt::format("send:{}", total));
    if (g_script.send) {
        return g_script.send(a, packet);
    }
    return NDIS_STATUS_SUCCESS;
}

// Without a hook, nothing is copied and the transfer fails.
NDIS_STATUS TransferData(PNDIS_PACKET packet, PUINT transferred, NDIS_HANDLE context, NDIS_HANDLE,
                         UINT offset, UINT count) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back(fmt::format("transfer:{}+{}", offset, count));
    if (g_script.transfer) {
        return g_script.transfer(a, packet, transferred, offset, count);
    }
    *transferred = 0;
    return NDIS_STATUS_FAILURE;
}

// The addressing-reset flag is cleared before the hook, which may set it.
NDIS_STATUS Reset(PBOOLEAN addressing, NDIS_HANDLE context) {
    auto& a = *static_cast<FakeAdapter*>(context);
    g_script.trace.push_back("reset");
    *addressing = FALSE;
    if (g_script.reset) {
        return g_script.reset(a, addressing);
    }
    return NDIS_STATUS_SUCCESS;
}

}  // namespace

// Returns the same object on every call.
Script& script() {
    return g_script;
}

// Frees adapters that no Halt removed, then replaces the whole script, which drops hooks, flags
// and the trace.
void resetScript() {
    for (FakeAdapter* a : g_script.adapters) {
        delete a;
    }
    g_script = Script{};
}

// Reads onlyInitializeAndHalt when the driver is loaded, so a test must set the flag before
// loadDriver.
NTSTATUS FakeDriverEntry(PVOID driverObject, PNDIS_STRING registryPath) {
    NdisInitializeWrapper(&g_wrapper, driverObject, registryPath, nullptr);
    NDIS_MINIPORT_CHARACTERISTICS chars{};
    // Version 4.0 characteristics; the zero-initialization leaves every handler not assigned below
    // null.
    chars.MajorNdisVersion = 4;
    chars.MinorNdisVersion = 0;
    chars.InitializeHandler = Initialize;
    chars.HaltHandler = Halt;
    // In this mode only Initialize and Halt are registered, which lets tests see how the host
    // answers for handlers a miniport leaves out.
    if (g_script.onlyInitializeAndHalt) {
        return NdisMRegisterMiniport(g_wrapper, &chars, sizeof(chars)) == NDIS_STATUS_SUCCESS
                   ? STATUS_SUCCESS
                   : STATUS_UNSUCCESSFUL;
    }
    chars.ISRHandler = Isr;
    chars.HandleInterruptHandler = HandleInterrupt;
    chars.QueryInformationHandler = Query;
    chars.SetInformationHandler = Set;
    chars.SendHandler = Send;
    chars.TransferDataHandler = TransferData;
    chars.ResetHandler = Reset;
    if (NdisMRegisterMiniport(g_wrapper, &chars, sizeof(chars)) != NDIS_STATUS_SUCCESS) {
        NdisTerminateWrapper(g_wrapper, nullptr);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Returns ok false when the read fails or gives no parameter. String data is kept twice, as UTF-16
// units and as raw bytes, so a test can compare whichever form the host's environment produced.
Keyword readKeyword(NDIS_HANDLE config, const char16_t* name, NDIS_PARAMETER_TYPE type) {
    NDIS_STRING keyword;
    NdisInitUnicodeString(&keyword, name);
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    PNDIS_CONFIGURATION_PARAMETER p = nullptr;
    NdisReadConfiguration(&status, &p, config, &keyword, type);
    Keyword k;
    if (status != NDIS_STATUS_SUCCESS || p == nullptr) {
        return k;
    }
    k.ok = true;
    k.type = p->ParameterType;
    if (p->ParameterType == NdisParameterString) {
        const NDIS_STRING& s = p->ParameterData.StringData;
        // Length counts bytes, so halving it gives the number of 16-bit units.
        k.wide.assign(s.Buffer, s.Length / 2);
        const auto* bytes = reinterpret_cast<const char*>(s.Buffer);
        // The same Length bytes taken one by one, for a host that hands 8-bit text through the
        // wide-pointer field.
        k.narrow.assign(bytes, s.Length);
    } else {
        k.integer = p->ParameterData.IntegerData;
    }
    return k;
}

// The configuration handle is closed before any resource is claimed.
NDIS_STATUS standardInitialize(FakeAdapter& a, NDIS_HANDLE configContext) {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE config = nullptr;
    NdisOpenConfiguration(&status, &config, configContext);
    if (status != NDIS_STATUS_SUCCESS) {
        return NDIS_STATUS_FAILURE;
    }
    const Keyword base = readKeyword(config, u"IoBaseAddress", NdisParameterHexInteger);
    const Keyword irq = readKeyword(config, u"InterruptNumber", NdisParameterHexInteger);
    NdisCloseConfiguration(config);
    // A missing IoBaseAddress leaves integer at 0, so the base is 0.
    a.ioBase = base.integer;
    // A missing InterruptNumber falls back to vector 5.
    a.vector = irq.ok ? irq.integer : 5;

    // Gives NDIS the adapter as the context every later handler receives.
    NdisMSetAttributes(a.handle, &a, FALSE, NdisInterfaceIsa);
    PVOID offset = nullptr;
    status = NdisMRegisterIoPortRange(&offset, a.handle, a.ioBase, 16);
    if (status != NDIS_STATUS_SUCCESS) {
        // The error code is logged with one value, which the host tests check in the event log.
        NdisWriteErrorLogEntry(a.handle, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, 1, 13u);
        return NDIS_STATUS_FAILURE;
    }
    a.portsRegistered = true;
    // The configured number is used as both vector and level. The two TRUEs ask for the ISR on
    // every interrupt and for a shared line.
    status = NdisMRegisterInterrupt(&a.interrupt, a.handle, a.vector, a.vector, TRUE, TRUE,
                                    NdisInterruptLevelSensitive);
    if (status != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(a.handle, NDIS_ERROR_CODE_INTERRUPT_CONNECT, 1, 5u);
        // The port range is given back here, because Initialize deletes the adapter when this
        // returns failure.
        NdisMDeregisterIoPortRange(a.handle, a.ioBase, 16, offset);
        return NDIS_STATUS_FAILURE;
    }
    a.interruptRegistered = true;
    NdisMInitializeTimer(&a.timer, a.handle, TimerCallback, &a);
    a.timerInitialized = true;
    // Unmasking comes last, so the device cannot drive its line before the interrupt is
    // registered.
    writePort(a, FakeDevice::kMask, 0xFFFF);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace corvex::ndishost::testing
