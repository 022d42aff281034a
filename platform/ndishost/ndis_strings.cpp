// NDIS strings: counted UTF-16 strings over the caller's characters.
#include "platform/ndishost/ndis_calls.h"

namespace corvex::ndis {

void NdisInitUnicodeString(PNDIS_STRING destination, const WCHAR* source) {
    if (destination == nullptr) {
        return;
    }
    std::size_t n = 0;
    if (source != nullptr) {
        while (source[n] != 0 && n < 0x7FFE) {
            ++n;
        }
    }
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    // A null source gives an empty string with no capacity and a null Buffer.
    destination->MaximumLength =
        source != nullptr ? static_cast<USHORT>((n + 1) * sizeof(WCHAR)) : 0;
    destination->Buffer = const_cast<PWSTR>(source);
}

}  // namespace corvex::ndis
