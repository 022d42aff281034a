#include "driver/ndis/softex.h"

namespace corvex::driver {

namespace {
constexpr ULONG CS_FLAG_MANAGED = 0x0001;
}  // namespace

// The card services are reached through the device "\Device\PCMCIA$". This
// platform has no PC Card services and no such device: the open fails, the
// adapter is not managed, and it runs on its keyword resources, as on every
// system without the services.
void SFTX_Open(_CARD* card) {
    card->CsManaged = FALSE;
    card->CsFlags &= ~CS_FLAG_MANAGED;
}

// With no connection to the services there is no client to deregister; the
// adapter's own card-services state is cleared all the same.
void SoftexClose(_CARD* card) {
    card->CsManaged = FALSE;
    card->CsFlags &= CS_FLAG_MANAGED;
}

}  // namespace corvex::driver
