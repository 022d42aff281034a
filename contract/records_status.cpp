/*
 * Converts the status record's SSID between text and bytes, and gates the extended fields on the
 * length word. A record whose length word is below 128 therefore reports them as absent rather
 * than returning whatever bytes sit there.
 */
#include "contract/records_status.h"

#include <algorithm>

namespace corvex {

std::string StatusRecord::ssid() const {
    const auto bytes = get(kSsid);
    // The adapter's length word may exceed the field; the field bounds it.
    const std::size_t n = std::min<std::size_t>(ssidLength(), kSsid.kWidth);
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

bool StatusRecord::setSsid(std::string_view text) noexcept {
    if (text.size() > kSsid.kWidth) {
        return false;
    }
    setSsidLength(static_cast<std::uint16_t>(text.size()));
    auto field = span(kSsid);
    // Zero-filling first leaves no bytes of a longer previous SSID past the new length.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::transform(text.begin(), text.end(), field.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    return true;
}

std::optional<bool> StatusRecord::shortRadioHeaders() const noexcept {
    if (!hasExtendedFields()) {
        return std::nullopt;
    }
    return get(kShortRadioHeaders) != 0;
}

std::optional<Ipv4Address> StatusRecord::apIpAddress() const noexcept {
    if (!hasExtendedFields()) {
        return std::nullopt;
    }
    return toArray(get(kApIpAddress));
}

bool StatusRecord::apIpAddressKnown() const noexcept {
    const auto ip = apIpAddress();
    return ip && std::all_of(ip->begin(), ip->end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace corvex
