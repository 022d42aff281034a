// The adapter's configuration: its keywords in the machine registry, read and
// written as NDIS types, and its network address.
#include <algorithm>
#include <cstring>

#include "platform/ndishost/instances.h"
#include "platform/ndishost/keywords.h"
#include "platform/ndishost/ndis_calls.h"
#include "platform/text/utf16.h"

namespace corvex::ndis {

namespace {

// Gives back the handle only if it is in the host's set of open configuration handles. A pointer
// the host never opened, or one already closed, is logged and yields null. With no active host the
// result is null and nothing is logged.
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

// NDIS_STRING.Length counts bytes, so halving it gives UTF-16 units: a Length of 10 means 5
// characters. A null keyword or a null buffer gives an empty name, which every caller treats as
// failure.
std::string keywordName(const NDIS_STRING* keyword) {
    if (keyword == nullptr || keyword->Buffer == nullptr) {
        return {};
    }
    return text::utf16ToUtf8(std::u16string_view(keyword->Buffer, keyword->Length / 2));
}

}  // namespace

// The outputs are set to failure first, so each early return leaves the driver with a failed
// status and a null handle. Opening fails when the adapter's instance has no parameters key.
void NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext) {
    *Status = NDIS_STATUS_FAILURE;
    *ConfigurationHandle = nullptr;
    HostAdapter* a = adapterOf(WrapperConfigurationContext, "NdisOpenConfiguration");
    if (a == nullptr) {
        return;
    }
    HostCore& core = *host();
    const std::string key = ndishost::parametersKey(a->instance);
    if (!core.registry.keyExists(Hive::LocalMachine, key)) {
        core.logf("{}: no parameters key {}", a->instance, key);
        return;
    }
    // The handle stays in core.configHandles until NdisCloseConfiguration deletes it. The
    // parameters, strings and addresses handed out through it are stored inside it.
    auto* h = new ConfigHandle;
    h->adapter = a;
    RegValue env;
    // Environment is read as a hex integer. Only a value that reads as 0 sets eightBitStrings; an
    // absent or unreadable value leaves the flag at its initial value.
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
    const std::string name = keywordName(Keyword);
    RegValue value;
    if (name.empty() || !core.registry
                             .queryValue(Hive::LocalMachine,
                                         ndishost::parametersKey(h->adapter->instance), name, value)
                             .ok()) {
        // An empty name or a missing value fails silently, with ParameterValue left null.
        return;
    }
    // A keyword that cannot be read as asked for is absent to the driver,
    // which keeps its default (a text SSID1 read as a number first, say).
    const auto reading = ndishost::readKeyword(value, ParameterType);
    if (reading.status != NDIS_STATUS_SUCCESS) {
        return;
    }
    // The parameter is appended to the handle, so the pointer given to the driver refers to memory
    // the handle owns and that NdisCloseConfiguration frees.
    NDIS_CONFIGURATION_PARAMETER& p = h->parameters.emplace_back();
    p.ParameterType = reading.type;
    if (reading.type != NdisParameterString) {
        p.ParameterData.IntegerData = reading.integer;
    } else {
        std::u16string wide = text::utf8ToUtf16(reading.text);
        std::u16string& storage = h->wideTexts.emplace_back();
        std::size_t bytes = 0;
        // Characters above 0xFF become '?'. Storage holds bytes/2+1 units, so the packed bytes
        // always fit with zero padding after them. For "abc", bytes is 3, storage is 2 units (4
        // bytes), and the last byte stays zero.
        if (h->eightBitStrings) {
            // Windows 9x strings: one byte per character, packed.
            std::string narrow;
            for (char16_t c : wide) {
                narrow += c <= 0xFF ? static_cast<char>(c) : '?';
            }
            bytes = narrow.size();
            storage.assign(bytes / 2 + 1, u'\0');
            std::memcpy(storage.data(), narrow.data(), bytes);
        } else {
            bytes = wide.size() * sizeof(WCHAR);
            storage = std::move(wide);
        }
        // Both lengths must fit a USHORT. For the wide text "abc", Length is 6 and MaximumLength
        // is 3*2+2 = 8. Long text is capped at 0xFFFC and 0xFFFE bytes.
        const std::size_t capped = std::min<std::size_t>(bytes, 0xFFFC);
        p.ParameterData.StringData.Length = static_cast<USHORT>(capped);
        p.ParameterData.StringData.MaximumLength =
            static_cast<USHORT>(std::min<std::size_t>(storage.size() * sizeof(WCHAR) + 2, 0xFFFE));
        p.ParameterData.StringData.Buffer = storage.data();
    }
    *ParameterValue = &p;
    *Status = NDIS_STATUS_SUCCESS;
}

// Both integer types are stored as a DWORD and strings as text converted to UTF-8. Any other type
// returns NDIS_STATUS_NOT_SUPPORTED without touching the registry.
void NdisWriteConfiguration(PNDIS_STATUS Status, NDIS_HANDLE ConfigurationHandle,
                            PNDIS_STRING Keyword, PNDIS_CONFIGURATION_PARAMETER ParameterValue) {
    *Status = NDIS_STATUS_FAILURE;
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisWriteConfiguration");
    if (h == nullptr || ParameterValue == nullptr) {
        return;
    }
    HostCore& core = *host();
    const std::string name = keywordName(Keyword);
    if (name.empty()) {
        return;
    }
    RegValue value;
    switch (ParameterValue->ParameterType) {
        case NdisParameterInteger:
        case NdisParameterHexInteger:
            value = RegValue::dword(ParameterValue->ParameterData.IntegerData);
            break;
        case NdisParameterString: {
            const NDIS_STRING& s = ParameterValue->ParameterData.StringData;
            // A zero Length with a null buffer passes this check and writes an empty string.
            if (s.Length > 0 && s.Buffer == nullptr) {
                return;
            }
            std::string text;
            // In eight-bit mode each byte is widened to one UTF-16 unit, so a Length of 3 gives 3
            // characters rather than 1.5.
            if (h->eightBitStrings) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(s.Buffer);
                std::u16string wide(bytes, bytes + s.Length);
                text = text::utf16ToUtf8(wide);
            } else {
                text = text::utf16ToUtf8(std::u16string_view(s.Buffer, s.Length / 2));
            }
            value = RegValue::sz(std::move(text));
            break;
        }
        default:
            *Status = NDIS_STATUS_NOT_SUPPORTED;
            return;
    }
    const auto result = core.registry.setValue(
        Hive::LocalMachine, ndishost::parametersKey(h->adapter->instance), name, value);
    // A failed registry write is logged with the registry's message, and the status stays
    // NDIS_STATUS_FAILURE.
    if (!result.ok()) {
        core.logf("{}: keyword {} not written: {}", h->adapter->instance, name, result.message);
        return;
    }
    *Status = NDIS_STATUS_SUCCESS;
}

// NetworkAddress must be a text value that parseNetworkAddress accepts. A missing value fails
// silently, while a non-text or unparsable value is logged.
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
    if (!core.registry
             .queryValue(Hive::LocalMachine, ndishost::parametersKey(h->adapter->instance),
                         "NetworkAddress", value)
             .ok()) {
        return;
    }
    const std::string* text = value.text();
    auto bytes = text != nullptr ? ndishost::parseNetworkAddress(*text) : std::nullopt;
    if (!bytes) {
        core.logf("{}: keyword NetworkAddress is not hexadecimal digits, two per byte",
                  h->adapter->instance);
        return;
    }
    // The parsed bytes are kept in the handle's addresses, and the driver receives a pointer into
    // them along with their count.
    auto& stored = h->addresses.emplace_back(std::move(*bytes));
    *NetworkAddress = stored.data();
    *NetworkAddressLength = static_cast<UINT>(stored.size());
    *Status = NDIS_STATUS_SUCCESS;
}

// The handle is erased from the set before it is deleted, so configOf rejects any later call that
// passes the same pointer. The delete frees everything the earlier reads returned through this
// handle.
void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle) {
    ConfigHandle* h = configOf(ConfigurationHandle, "NdisCloseConfiguration");
    if (h == nullptr) {
        return;
    }
    host()->configHandles.erase(h);
    delete h;
}

}  // namespace corvex::ndis
