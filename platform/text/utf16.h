// UTF-8 (the registry, files, the programs) to UTF-16 (NDIS strings and
// registry files saved as Unicode) and back.
#pragma once

#include <string>
#include <string_view>

namespace corvex::text {

// Malformed UTF-8 sequences (overlong forms, surrogates, values past
// U+10FFFF, cut-off sequences) become U+FFFD; an unpaired surrogate in UTF-16
// becomes U+FFFD in UTF-8.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace corvex::text
