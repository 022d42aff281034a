// Results and last-error values of the access library.
//
// Operations return 0 on success and a nonzero value on failure. After each
// call the card object's last-error value says more: the driver's signed
// result for the request (bytes moved, or -1 adapter operation failed, -2 not
// supported, -100 update running, -200 no update begun, -1000 adapter could
// not be woken), or one of the library's own values below when the request
// never reached the driver or the host refused it.
#pragma once

namespace corvex::radiocard {

// ---- Last-error values of the library ----------------------------------------------------------
inline constexpr int kErrorNoHost = -3000;         // the driver host cannot be reached
inline constexpr int kErrorAccessDenied = -3001;   // the host refused the request to this user
inline constexpr int kErrorRequestFailed = -3002;  // the request failed with an NDIS status
inline constexpr int kErrorBadArgument = -3003;    // a null buffer, a negative or too large count
inline constexpr int kErrorNotOpen = -3004;        // no adapter is open
inline constexpr int kErrorNoAdapter = -3005;      // Open found no such adapter running
// The host turned the connection away: too many clients are connected.
inline constexpr int kErrorTooManyClients = -3006;
// The socket, or the process behind it, is not the driver host's (see
// driverlink::LinkConnection): nothing was sent.
inline constexpr int kErrorUntrustedHost = -3007;

// True for the last-error values that say the request never reached the
// driver: no host, a host with no room, a host that cannot be trusted.
constexpr bool unreachable(int lastError) {
    return lastError == kErrorNoHost || lastError == kErrorTooManyClients ||
           lastError == kErrorUntrustedHost;
}

// ---- FlashImage results ------------------------------------------------------------------------
// Besides these, FlashImage ends with the results that say who stopped it:
// the unreachable ones above, kErrorAccessDenied (the caller may not update
// firmware) and private_result::kUpdateRunning (an update is already
// running), so that a program can tell a person which it was.
inline constexpr int kFlashDone = 0;
inline constexpr int kFlashIncompatible = 714;       // the image does not suit the hardware level
inline constexpr int kFlashCannotOpen = 0x20000064;  // the file cannot be opened
inline constexpr int kFlashBadImage =
    0x20000065;  // not an image of this adapter family, or damaged
inline constexpr int kFlashReadFailed = 0x20000066;   // reading the file failed
inline constexpr int kFlashReadShort = 0x20000067;    // the file ended before its size said
inline constexpr int kFlashBeginFailed = 0x20000068;  // the driver would not begin an update
inline constexpr int kFlashBlockFailed = 0x20000069;  // the driver did not take an image block
inline constexpr int kFlashWriteFailed =
    0x2000006A;  // the update did not start or did not complete

}  // namespace corvex::radiocard
