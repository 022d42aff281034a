// PC Card services registration: the driver's side of the card services that
// run PC Card sockets on some systems.
#pragma once

#include "driver/card.h"

namespace corvex::driver {

// SFTX_Open: registers the adapter with the PC Card services when they can be
// reached; only then is the adapter managed by them. Passive (start of
// initialization). Returns nothing; CsManaged tells the outcome.
void SFTX_Open(_CARD* card);

// SoftexClose: ends the adapter's registration with the card services:
// not managed, every card-services flag but 0x0001 cleared. Passive (failed
// initialization). Returns nothing.
void SoftexClose(_CARD* card);

}  // namespace corvex::driver
