// Turning registry values into NDIS configuration parameters and back: the
// integer readings of keyword text and the network address keyword.
//
// Plain functions without state; the host's NdisReadConfiguration and
// NdisWriteConfiguration are built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ndis.h"
#include "platform/registry.h"

namespace corvex::ndishost {

// Reads keyword text as a number in `base` (10 or 16), as the system reads a
// text value asked for as an integer: blanks around it are ignored, a leading
// '+' or '-' is allowed (a negative number wraps to 32 bits), "0x" switches to
// base 16. Nothing when the text holds no digits, has anything but trailing
// blanks after them, or does not fit 32 bits.
std::optional<std::uint32_t> parseKeywordInteger(std::string_view text, unsigned base);

// The `NetworkAddress` text: hexadecimal digits, two per byte, high digit
// first; at most 6 bytes. Nothing for an odd count, a non-digit or too many.
std::optional<std::vector<std::uint8_t>> parseNetworkAddress(std::string_view text);

// How a keyword value comes out of NdisReadConfiguration.
struct KeywordReading {
    ndis::NDIS_STATUS status = ndis::NDIS_STATUS_FAILURE;
    ndis::NDIS_PARAMETER_TYPE type = ndis::NdisParameterInteger;
    std::uint32_t integer = 0;
    std::string text;  // UTF-8, for a string reading
};

// Converts a stored value into the reading the driver gets when it asks for
// `requested`: a REG_DWORD is taken as it is (an integer, whatever was asked
// for); REG_SZ or REG_EXPAND_SZ asked as NdisParameterInteger is read in base
// 10, as NdisParameterHexInteger in base 16, as NdisParameterString as text;
// other value types fail.
KeywordReading readKeyword(const RegValue& value, ndis::NDIS_PARAMETER_TYPE requested);

}  // namespace corvex::ndishost
