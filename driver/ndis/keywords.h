// The driver's configuration keywords: reading them at initialization, the
// stored record image "zFlags1".."zFlags5", the rate and model tables, and the
// merge of the keywords into the configuration records at every bring-up.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// UnicodeStringToString: copies an NDIS string into `dest` as 8-bit
// characters: in the NT environment each UTF-16 character keeps its low 8
// bits, in the Windows 9x environment the value is already 8-bit; NUL
// characters are dropped. `dest` is zero-filled for `maxChars` bytes first and
// receives at most `maxChars` characters. Returns the characters copied.
ULONG UnicodeStringToString(char* dest, ULONG maxChars, const NDIS_STRING* source);

// GetConfigEntry: reads one keyword of the open configuration with the given
// NDIS type (hexadecimal or decimal integer) into `value`, kept to the width
// of the destination; an absent keyword leaves `value` as it is. The string
// form copies at most `maxChars` characters (UnicodeStringToString). Passive
// (initialization). Returns whether the keyword was read.
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, ULONG* value,
                    NDIS_PARAMETER_TYPE type);
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, USHORT* value,
                    NDIS_PARAMETER_TYPE type);
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, UCHAR* value,
                    NDIS_PARAMETER_TYPE type);
bool GetConfigEntry(NDIS_HANDLE config, const char* keyword, char* dest, ULONG maxChars,
                    ULONG* copied);

// GetDriverConfig: opens the adapter's configuration and reads every keyword
// (Environment first, then the network address, then the keyword table in
// order, finally the stored record image). Passive (initialization). Returns
// false only when the configuration cannot be opened.
bool GetDriverConfig(_CARD* card);

// LookupModel: takes the model name and card type for the capabilities
// record's model code; an unknown code leaves the name "????????".
void LookupModel(_CARD* card, USHORT code);

// UseModelSsid: for the RM5200 the SSID1 keyword's hexadecimal reading, as 4
// bytes, replaces its text. Bring-up.
void UseModelSsid(_CARD* card);

// The merges of the keywords into the records read from the adapter, run by
// the bring-up before each record is written back. Each edits the record in
// place (configuration 156, SSID list 104, access point list 26 bytes).
void SetUserConfig(_CARD* card, UCHAR* config);
void SetUserSSID(_CARD* card, UCHAR* ssids);
void SetUserAPs(_CARD* card, UCHAR* aps);

}  // namespace corvex::driver
