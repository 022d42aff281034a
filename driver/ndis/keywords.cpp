/*
 * Reads the adapter's registry keywords at initialization and merges them into the configuration,
 * SSID list and access point records at each bring-up. GetDriverConfig fills the card's fields
 * through the GetConfigEntry overloads, which share ReadInteger and the Keyword name builder. It
 * also rebuilds the stored record image from the five zFlags slots. SetUserConfig, SetUserSSID and
 * SetUserAPs later lay that image and those fields over records read from the adapter. The rate
 * and model tables map the SupportedRates keyword and the capabilities model code to rates, link
 * speed, model name and card type.
 */
#include "driver/ndis/keywords.h"

#include <array>
#include <cstring>
#include <string_view>

#include "contract/records_config.h"
#include "contract/records_image.h"
#include "driver/globals.h"

namespace corvex::driver {

namespace {

// ---- Keyword names ------------------------------------------------------------------------------

// An NDIS keyword name built from a narrow literal; keyword names are UTF-16.
class Keyword {
  public:
    // Widens each byte to one UTF-16 unit and stops at kMaxName - 1 characters, so the terminator
    // always fits. A longer name is cut silently and then looked up under the shorter name. Length
    // counts bytes without the terminator: "BusType" gives 14, MaximumLength 16.
    explicit Keyword(const char* name) {
        ULONG n = 0;
        for (; name[n] != '\0' && n + 1 < kMaxName; ++n) {
            text_[n] = static_cast<WCHAR>(static_cast<UCHAR>(name[n]));
        }
        text_[n] = 0;
        string_.Length = static_cast<USHORT>(n * sizeof(WCHAR));
        string_.MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
        string_.Buffer = text_;
    }
    PNDIS_STRING get() { return &string_; }

  private:
    static constexpr ULONG kMaxName = 40;
    WCHAR text_[kMaxName] = {};
    NDIS_STRING string_{};
};

// Reads one integer keyword; false when absent or not a number of that type.
bool ReadInteger(NDIS_HANDLE config, const char* keyword, NDIS_PARAMETER_TYPE type, ULONG* value) {
    Keyword name(keyword);
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
    // The type check below accepts either integer kind whatever type was asked for. A decimal
    // reading of a keyword asked as hexadecimal still counts.
    NdisReadConfiguration(&status, &parameter, config, name.get(), type);
    if (status != NDIS_STATUS_SUCCESS || parameter == nullptr ||
        (parameter->ParameterType != NdisParameterInteger &&
         parameter->ParameterType != NdisParameterHexInteger)) {
        return false;
    }
    *value = parameter->ParameterData.IntegerData;
    return true;
}

// ---- Rate and model tables ---------------------------------------------------------------------

struct RATE_ENTRY {
    USHORT SupportedRates;  // keyword value
    const char* Model;      // for value 0: the model it applies to; null = any
    UCHAR Rates[CfgX200::kRateCount];
    ULONG LinkSpeed;        // 100 bit/s units
    bool KeepAdapterRates;  // end of table: rates left as the adapter has them
};

// Rows with a nonzero SupportedRates match on the keyword value alone: 0x000B gives the single
// rate 11 and 55000 (5.5 Mbit/s in 100 bit/s units). Rows with value 0 also need the model name.
// The last row must stay last, because FindRates stops at it.
constexpr RATE_ENTRY RateTable[] = {
    {0x0001, nullptr, {1}, 5000, false},          {0x0002, nullptr, {2}, 10000, false},
    {0x0004, nullptr, {4}, 20000, false},         {0x000B, nullptr, {11}, 55000, false},
    {0x0016, nullptr, {22}, 110000, false},       {0, "RM5200", {2, 4}, 20000, false},
    {0, "RM6200", {2, 4}, 20000, false},          {0, "RM7200", {2, 4}, 20000, false},
    {0, "RM7300", {2, 4, 11, 22}, 110000, false}, {0, nullptr, {}, 0, true},
};

// Walks the table in order and returns the first row whose value matches and whose model is null
// or equal to the card's. The end row stops the walk for any keyword value. For example,
// SupportedRates 0 on an "RM7300" gives rates 2, 4, 11 and 22 at 110000. On an "RM6150" no row
// matches, so the end row comes back with link speed 0 and the rates untouched.
const RATE_ENTRY& FindRates(const _CARD* card) {
    for (const RATE_ENTRY& entry : RateTable) {
        if (entry.KeepAdapterRates) {
            return entry;
        }
        if (entry.SupportedRates != card->SupportedRates) {
            continue;
        }
        if (entry.Model == nullptr || std::strcmp(entry.Model, card->ModelName) == 0) {
            return entry;
        }
    }
    return RateTable[std::size(RateTable) - 1];
}

struct MODEL_ENTRY {
    USHORT Code;  // capabilities record u16 at offset 6
    const char* Name;
    ULONG CardType;
};

// Codes 7 and 8 both name the RM7300 with card type 6. A code not listed here is never matched by
// LookupModel.
constexpr MODEL_ENTRY ModelTable[] = {
    {6, "RM5200", 8}, {9, "RM6150", 7}, {4, "RM6200", 3},
    {5, "RM7200", 5}, {7, "RM7300", 6}, {8, "RM7300", 6},
};

// ---- Stored record image ------------------------------------------------------------------------

// Reads "zFlags1".."zFlags5" and keeps the image when every value is there,
// fills its slot and the checksum matches.
void ReadStoredImage(_CARD* card, NDIS_HANDLE config) {
    static const char* const kNames[kImageSlots] = {"zFlags1", "zFlags2", "zFlags3", "zFlags4",
                                                    "zFlags5"};
    // The slots sit end to end, each width plus one byte apart. GetConfigEntry zero-fills only the
    // width, so the spare byte after each slot keeps its initial zero.
    char text[kStoredImageChars + kImageSlots] = {};
    std::array<std::string_view, kImageSlots> slots;
    char* at = text;
    for (ULONG i = 0; i < kImageSlots; ++i) {
        ULONG width = static_cast<ULONG>(kImageSlotChars[i]);
        ULONG copied = 0;
        // A missing or empty slot abandons the whole image, and StoredImageValid keeps its earlier
        // value.
        if (!GetConfigEntry(config, kNames[i], at, width, &copied) || copied == 0) {
            return;
        }
        slots[i] = std::string_view(at, copied);
        at += width + 1;
    }
    std::optional<ConfigSet> set =
        decodeImage(std::span<const std::string_view, kImageSlots>(slots));
    if (!set) {
        return;
    }
    // The decoded set is re-encoded into the byte layout the merges copy from, at kImageConfigAt,
    // kImageSsidsAt and kImageApsAt.
    ImageBytes image = encodeImageBytes(*set);
    static_assert(sizeof(card->StoredImage) == std::tuple_size_v<ImageBytes>);
    std::memcpy(card->StoredImage, image.data(), image.size());
    card->StoredImageValid = TRUE;
}

}  // namespace

// Both branches drop NUL units rather than stop at them, so later characters close up. A buffer
// holding 'A', 0, 'B' yields "AB" and returns 2.
ULONG UnicodeStringToString(char* dest, ULONG maxChars, const NDIS_STRING* source) {
    std::memset(dest, 0, maxChars);
    if (source == nullptr || source->Buffer == nullptr) {
        return 0;
    }
    ULONG copied = 0;
    if (OSType != 0) {
        ULONG chars = source->Length / sizeof(WCHAR);
        for (ULONG i = 0; i < chars && copied < maxChars; ++i) {
            char c = static_cast<char>(source->Buffer[i] & 0xFF);
            if (c != '\0') {
                dest[copied++] = c;
            }
        }
    } else {
        // Windows 9x: the value is 8-bit characters packed into the buffer.
        const UCHAR* bytes = reinterpret_cast<const UCHAR*>(source->Buffer);
        for (ULONG i = 0; i < source->Length && copied < maxChars; ++i) {
            if (bytes[i] != 0) {
                dest[copied++] = static_cast<char>(bytes[i]);
            }
        }
    }
    return copied;
}

bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, ULONG* value,
                    NDIS_PARAMETER_TYPE type) {
    return ReadInteger(config, keyword, type, value);
}

// Only the low 16 bits are kept: a keyword value of 0x12345 stores 0x2345 and still returns true.
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, USHORT* value,
                    NDIS_PARAMETER_TYPE type) {
    ULONG wide = 0;
    if (!ReadInteger(config, keyword, type, &wide)) {
        return false;
    }
    *value = static_cast<USHORT>(wide);
    return true;
}

// Only the low 8 bits are kept: 0x1FF stores 0xFF.
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, UCHAR* value,
                    NDIS_PARAMETER_TYPE type) {
    ULONG wide = 0;
    if (!ReadInteger(config, keyword, type, &wide)) {
        return false;
    }
    *value = static_cast<UCHAR>(wide);
    return true;
}

bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, char* dest, ULONG maxChars,
                    ULONG* copied) {
    Keyword name(keyword);
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
    NdisReadConfiguration(&status, &parameter, config, name.get(), NdisParameterString);
    if (status != NDIS_STATUS_SUCCESS || parameter == nullptr ||
        parameter->ParameterType != NdisParameterString) {
        return false;
    }
    ULONG n = UnicodeStringToString(dest, maxChars, &parameter->ParameterData.StringData);
    if (copied != nullptr) {
        *copied = n;
    }
    return true;
}

bool GetDriverConfig(_CARD* card) {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE config = nullptr;
    NdisOpenConfiguration(&status, &config, card->ConfigurationContext);
    if (status != NDIS_STATUS_SUCCESS) {
        return false;
    }

    // Environment must be read before any string keyword, because UnicodeStringToString picks its
    // decoding from OSType. An absent keyword leaves OSType as it was.
    ULONG environment = 0;
    if (GetConfigEntry(config, "Environment", &environment, NdisParameterHexInteger)) {
        OSType = environment != 0 ? 1 : 0;
    }

    PVOID address = nullptr;
    UINT addressLength = 0;
    // The address is taken only when it is exactly kMacBytes long. SetUserConfig then puts it over
    // the adapter's own address.
    NdisReadNetworkAddress(&status, &address, &addressLength, config);
    if (status == NDIS_STATUS_SUCCESS && addressLength == kMacBytes && address != nullptr) {
        std::memcpy(card->NetworkAddress, address, kMacBytes);
        card->NetworkAddressGiven = TRUE;
    }

    GetConfigEntry(config, "BusType", &card->BusType, NdisParameterHexInteger);
    GetConfigEntry(config, "FormFactor", card->FormFactor, kFormFactorChars, nullptr);
    GetConfigEntry(config, "IoBaseAddress", &card->IoBase, NdisParameterHexInteger);
    // The temporary is seeded with the current value, so an absent keyword keeps it. A read value
    // is kept to 8 bits.
    UCHAR interrupt = static_cast<UCHAR>(card->InterruptNumber);
    if (GetConfigEntry(config, "InterruptNumber", &interrupt, NdisParameterHexInteger)) {
        card->InterruptNumber = interrupt;
    }
    GetConfigEntry(config, "PCCARDAttributeMemoryAddress", &card->AttributeMemoryAddress,
                   NdisParameterHexInteger);
    GetConfigEntry(config, "SupportedRates", &card->SupportedRates, NdisParameterHexInteger);
    GetConfigEntry(config, "InfrastructureMode", &card->InfrastructureMode,
                   NdisParameterHexInteger);
    GetConfigEntry(config, "MagicPacketMode", &card->MagicPacketMode, NdisParameterHexInteger);
    GetConfigEntry(config, "NodeName", card->NodeName, kNodeNameBytes, nullptr);
    GetConfigEntry(config, "PowerSaveMode", &card->PowerSaveMode, NdisParameterHexInteger);
    // SSID1 is read twice. The hexadecimal reading is kept for UseModelSsid, the text reading for
    // every other model. Ssid1Length changes only when the text reading succeeds.
    card->Ssid1HexRead =
        GetConfigEntry(config, "SSID1", &card->Ssid1Hex, NdisParameterHexInteger) ? TRUE : FALSE;
    ULONG ssidChars = 0;
    if (GetConfigEntry(config, "SSID1", reinterpret_cast<char*>(card->Ssid1), kSsidBytes,
                       &ssidChars)) {
        card->Ssid1Length = ssidChars;
    }
    GetConfigEntry(config, "SlotNumber", &card->SlotNumber, NdisParameterHexInteger);
    GetConfigEntry(config, "MediaDisconnectDamper", &card->Damper, NdisParameterInteger);

    ReadStoredImage(card, config);

    NdisCloseConfiguration(config);
    return true;
}

// An unknown code leaves ModelName and CardType as they were. The name is zero-filled before the
// copy, so no part of an earlier, longer name survives.
void LookupModel(_CARD* card, USHORT code) {
    for (const MODEL_ENTRY& model : ModelTable) {
        if (model.Code == code) {
            std::memset(card->ModelName, 0, sizeof(card->ModelName));
            std::strncpy(card->ModelName, model.Name, kModelNameChars);
            card->CardType = model.CardType;
            return;
        }
    }
}

void UseModelSsid(_CARD* card) {
    if (std::strcmp(card->ModelName, "RM5200") != 0 || !card->Ssid1HexRead) {
        return;
    }
    std::memset(card->Ssid1, 0, sizeof(card->Ssid1));
    // The value is stored little-endian: 0x12345678 becomes the bytes 78 56 34 12, and the SSID
    // length becomes 4.
    storeLe32(card->Ssid1, card->Ssid1Hex);
    card->Ssid1Length = 4;
}

void SetUserConfig(_CARD* card, UCHAR* config) {
    const ULONG mac = CfgX200::kMacAddress.offset;
    storeLe16(config + CfgX200::kTxMsduLifetime.offset, CfgX200::kDriverTxMsduLifetime);

    // The adapter's own address, kept also in the stored image so that the
    // image cannot carry another adapter's address over.
    std::memcpy(card->PermanentAddress, config + mac, kMacBytes);
    // The adapter's own address is written into the stored image before the image is laid over the
    // record. The copy below therefore keeps this adapter's address even when the image came from
    // another one.
    std::memcpy(card->StoredImage + kImageConfigAt + mac, config + mac, kMacBytes);
    if (card->StoredImageValid) {
        std::memcpy(config, card->StoredImage + kImageConfigAt, rid_size::kConfiguration);
    }

    // A NetworkAddress keyword wins over both. CurrentAddress is whatever ends up in the record,
    // while PermanentAddress was taken before any override.
    if (card->NetworkAddressGiven) {
        std::memcpy(config + mac, card->NetworkAddress, kMacBytes);
    }
    std::memcpy(card->CurrentAddress, config + mac, kMacBytes);

    std::memcpy(config + CfgX200::kNodeName.offset, card->NodeName, kNodeNameBytes);
    storeLe16(config + CfgX200::kOperatingMode.offset, card->InfrastructureMode);
    // Keyword values above 2 are folded down by 2: 3 stores 1, 4 stores 2, and 0 to 2 are stored
    // as they are.
    USHORT powerSave = card->PowerSaveMode > 2 ? card->PowerSaveMode - 2 : card->PowerSaveMode;
    storeLe16(config + CfgX200::kPowerSaveMode.offset, powerSave);

    const RATE_ENTRY& rates = FindRates(card);
    // The end row leaves the adapter's rate list alone but still sets LinkSpeed to 0 until
    // UpdateLinkSpeed reads the real rate.
    if (!rates.KeepAdapterRates) {
        std::memcpy(config + CfgX200::kRates.offset, rates.Rates, CfgX200::kRateCount);
    }
    card->LinkSpeed = rates.LinkSpeed;

    // Any other mode value leaves the word as the adapter or the stored image had it.
    switch (card->MagicPacketMode) {
        case 0:
            storeLe16(config + CfgX200::kMagicPacketMode.offset, 0x0001);
            break;
        case 1:
            storeLe16(config + CfgX200::kMagicPacketMode.offset, 0x0101);
            break;
        case 2:
            storeLe16(config + CfgX200::kMagicPacketMode.offset, 0x0301);
            break;
        default:
            break;  // off, or on without a word of its own
    }
}

void SetUserSSID(_CARD* card, UCHAR* ssids) {
    if (card->StoredImageValid) {
        std::memcpy(ssids, card->StoredImage + kImageSsidsAt, rid_size::kSsidList);
    }
    // The first SSID slot always gets the keyword's length, capped at kSsidBytes. With length 0
    // only the length word is written, and the slot's bytes stay as the adapter or image had them.
    ULONG length = card->Ssid1Length > kSsidBytes ? kSsidBytes : card->Ssid1Length;
    storeLe16(ssids + SsidList::kSsidLength[0].offset, static_cast<USHORT>(length));
    if (length != 0) {
        std::memcpy(ssids + SsidList::kSsid[0].offset, card->Ssid1, length);
    }
}

void SetUserAPs(_CARD* card, UCHAR* aps) {
    // Without a valid image the access point record goes back unchanged.
    if (card->StoredImageValid) {
        std::memcpy(aps, card->StoredImage + kImageApsAt, rid_size::kApList);
    }
}

}  // namespace corvex::driver
