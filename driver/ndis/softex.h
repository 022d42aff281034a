// PC Card services: the driver as a client of the card services that run PC
// Card sockets on some systems. A managed adapter gets its I/O window, its
// interrupt and its card configuration from the services and follows card
// insertion, removal and suspend events for the rest of its life.
#pragma once

#include "driver/card.h"
#include "platform/cardservices.h"

namespace corvex::driver {

// Card-services flags of `_CARD::CsFlags`.
inline constexpr ULONG CS_FLAG_MANAGED = 0x0001;
inline constexpr ULONG CS_FLAG_ATTACHED = 0x0002;
inline constexpr ULONG CS_FLAG_ATTACHED2 = 0x0010;
inline constexpr ULONG CS_FLAG_IO = 0x1000;
inline constexpr ULONG CS_FLAG_IRQ = 0x2000;
inline constexpr ULONG CS_FLAG_CONFIG = 0x4000;

// Sockets the driver keeps a table entry for.
inline constexpr ULONG kCsSockets = 2;

// The driver's card-services state: one per driver, zero at load.
struct _PCMCIA_DRIVER_INFO {
    USHORT ClientHandle;                      // of the most recent registration
    PCARD SocketTable[kCsSockets];            // the adapter holding each socket's resources
    cardservices::PCS_CONNECTION Connection;  // open while any client is registered
    ULONG Clients;                            // registrations on the connection
};
extern _PCMCIA_DRIVER_INFO* PcmciaInfo;

// SFTX_Open: registers the adapter with the PC Card services when they can be
// reached; only then is the adapter managed by them. Passive (start of
// initialization). Returns nothing; CsManaged tells the outcome.
void SFTX_Open(_CARD* card);

// SoftexInitCard: for a managed adapter, in place of the plain bring-up:
// attaches the card in socket 0 or else 1 and reports it. TRUE always; an
// adapter that attached nowhere waits for an insertion and is not ready.
BOOLEAN SoftexInitCard(_CARD* card);

// SoftexClose: ends the adapter's registration with the card services (its
// socket's resources given back first): not managed, every card-services flag
// but 0x0001 cleared. Passive (failed initialization, halt).
void SoftexClose(_CARD* card);

// SoftexCardReady: both attached bits set and the card answers.
bool SoftexCardReady(_CARD* card);

// CardServicesNotReady: a managed adapter whose card is not ready; what the
// send, interrupt, timer and link-speed paths test before touching the card.
inline bool CardServicesNotReady(_CARD* card) {
    return card->CsManaged && !SoftexCardReady(card);
}

// Softex_CallBack: the client callback registered by SFTX_Open.
void Softex_CallBack(cardservices::tagCallBackArgs* args);

// GetClientInfo: fills a client-information record of `maxLen` bytes.
void GetClientInfo(UCHAR* record, ULONG bufferSize);

// MakeMacAddrString: 12 lower-case hexadecimal digits, high digit first.
void MakeMacAddrString(WCHAR out[12], const UCHAR address[kMacBytes]);

// The driver's card-services state back to its load-time zero (a fresh
// start of the driver, for test rigs that start it again in one process).
void SoftexDriverReset();

}  // namespace corvex::driver
