// The driver host's client protocol: length-prefixed binary frames over a
// Unix-domain stream socket, every value fixed-width little-endian.
//
// Frame header, 16 bytes:
//   0  u32  magic 0x4C445643 ("CVDL" as bytes)
//   4  u16  protocol version (kVersion)
//   6  u16  message type (MessageType)
//   8  u32  sequence number: chosen by the client, echoed by the reply
//  12  u32  payload length in bytes (at most kMaxPayloadBytes)
//
// Payloads, in field order (strings are u16 length + bytes, no terminator;
// byte blocks are u32 length + bytes):
//   EnumerateRequest   (empty)
//   EnumerateReply     u32 count, count x AdapterEntry
//   AdapterEntry       u32 index, u8 bus, u8 present, u8 running, u8 0,
//                      string device name
//   InfoRequest        u32 adapter, u8 kind (0 query, 1 set), u8[3] 0,
//                      u32 code, u32 buffer length, u32 data area address,
//                      block input (at most the buffer length), block data area
//   InfoReply          u32 NDIS status, u32 bytes written or read, u32 bytes
//                      needed, block output, block data area
//   SubscribeRequest   (empty)
//   SubscribeReply     as EnumerateReply: the adapters when the subscription
//                      began; events follow for changes only
//   Event              u8 event (0 inserted, 1 removed), u8[3] 0, u32 adapter,
//                      string device name
//   WorldRequest       u8 operation, u8 on, u8[2] 0, u32 adapter, u64 x, u64 y
//                      (IEEE 754 doubles), string name
//   WorldReply         u8 status, u8[3] 0, string message
//   EchoRequest        u32 adapter, u8[4] IPv4 address (first byte first),
//                      u16 payload bytes, u16 sequence, u32 timeout ms
//   EchoReply          u8 outcome (0 replied, 1 timed out, 2 not running),
//                      u8[3] 0, u32 round trip in microseconds
//   Goodbye            string reason (the host closes the connection after it)
//
// The information buffer of a request is `buffer length` bytes: the input,
// then zeros. A query's reply returns the whole buffer as the driver's handler
// left it; a set's reply returns no output. The data area is the caller's
// memory for the record, register and memory requests: the request names it
// by the address the caller wrote into the information buffer
// (`dataAddress`), the host presents exactly those bytes at that address to
// the driver, and the reply brings them back as the driver left them.
//
// An echo request asks the host to send one ICMP echo (a ping) through the
// adapter and wait for its answer: the host builds the frames itself, so
// the caller needs no raw frame port, and every local user may ask, as every
// user may run the system's ping. A connection has one echo in flight at a
// time, like any request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/requests.h"

namespace corvex::driverlink {

// ---- Limits -------------------------------------------------------------------------------------
inline constexpr std::uint32_t kMagic = 0x4C445643;
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 16;
// Largest information buffer: the state dump (139,136 bytes) with room.
inline constexpr std::size_t kMaxInfoBytes = 256 * 1024;
// Largest data area: the adapter's whole auxiliary memory.
inline constexpr std::size_t kMaxDataAreaBytes = 128 * 1024;
inline constexpr std::size_t kMaxAdapters = 32;
inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxTextBytes = 256;
// A world reply may carry the PC Card socket report (JSON).
inline constexpr std::size_t kMaxWorldReplyBytes = 8192;
// The largest echo payload and the longest wait for its answer.
inline constexpr std::size_t kMaxEchoPayloadBytes = 2048;
inline constexpr std::uint32_t kMaxEchoTimeoutMs = 5000;
// The largest payload: an information reply with a full buffer and data area.
inline constexpr std::size_t kInfoReplyFixedBytes = 20;
inline constexpr std::size_t kMaxPayloadBytes =
    kInfoReplyFixedBytes + kMaxInfoBytes + kMaxDataAreaBytes;

static_assert(request_layout::kStateDumpBytes <= kMaxInfoBytes);
static_assert(kMaxDataAreaBytes >= 0xFFFF, "a record or range request moves up to 65,535 bytes");
static_assert(kMaxAdapters * (8 + 2 + kMaxNameBytes) + 4 < kMaxPayloadBytes);

// NDIS status the host answers for a request the caller may not make.
inline constexpr std::uint32_t kStatusAccessDenied = 0xC0000022;
// NDIS status for a request naming an adapter the host does not have.
inline constexpr std::uint32_t kStatusAdapterNotFound = 0xC0010006;
inline constexpr std::uint32_t kStatusSuccess = 0x00000000;
// NDIS status the driver answers for an information buffer too short for the
// request, and for a code it does not know.
inline constexpr std::uint32_t kStatusInvalidLength = 0xC0010014;
inline constexpr std::uint32_t kStatusInvalidOid = 0xC0010017;

// The reason of the Goodbye a host sends to a client it turns away because
// too many are connected (the reason may go on after it with details).
inline constexpr std::string_view kTooManyClientsReason = "too many clients";
// The reason of the Goodbye to a connection closed for being idle. The host
// had not read a request from it, so the client may send it again.
inline constexpr std::string_view kIdleReason = "idle";

// ---- Messages -----------------------------------------------------------------------------------
enum class MessageType : std::uint16_t {
    EnumerateRequest = 0x0001,
    InfoRequest = 0x0002,
    SubscribeRequest = 0x0003,
    WorldRequest = 0x0004,
    EchoRequest = 0x0005,
    EnumerateReply = 0x0081,
    InfoReply = 0x0082,
    SubscribeReply = 0x0083,
    WorldReply = 0x0084,
    EchoReply = 0x0085,
    Event = 0x0090,
    Goodbye = 0x0091,
};

enum class BusKind : std::uint8_t { PcCard = 0, Pci = 1, Isa = 2 };

// "PCI", "ISA" or "PCMCIA".
std::string_view busText(BusKind bus);

struct AdapterEntry {
    std::uint32_t index = 0;
    BusKind bus = BusKind::PcCard;
    bool present = false;  // the card is in its slot
    bool running = false;  // the driver runs it
    std::string deviceName;

    bool operator==(const AdapterEntry&) const = default;
};

struct EnumerateRequest {
    bool operator==(const EnumerateRequest&) const = default;
};
struct EnumerateReply {
    std::vector<AdapterEntry> adapters;
    bool operator==(const EnumerateReply&) const = default;
};

enum class RequestKind : std::uint8_t { Query = 0, Set = 1 };

struct InfoRequest {
    std::uint32_t adapter = 0;
    RequestKind kind = RequestKind::Query;
    std::uint32_t code = 0;
    std::uint32_t bufferLength = 0;
    std::uint32_t dataAddress = 0;
    std::vector<std::uint8_t> input;     // at most bufferLength bytes
    std::vector<std::uint8_t> dataArea;  // the caller's memory, may be empty
    bool operator==(const InfoRequest&) const = default;
};

struct InfoReply {
    std::uint32_t status = kStatusSuccess;
    std::uint32_t bytesDone = 0;  // written (query) or read (set)
    std::uint32_t bytesNeeded = 0;
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> dataArea;

    // A private request's outcome: the bytes-written count read as signed.
    std::int32_t result() const { return static_cast<std::int32_t>(bytesDone); }
    bool operator==(const InfoReply&) const = default;
};

struct SubscribeRequest {
    bool operator==(const SubscribeRequest&) const = default;
};
struct SubscribeReply {
    std::vector<AdapterEntry> adapters;
    bool operator==(const SubscribeReply&) const = default;
};

enum class CardEvent : std::uint8_t { Inserted = 0, Removed = 1 };

struct EventMessage {
    CardEvent event = CardEvent::Inserted;
    std::uint32_t adapter = 0;
    std::string deviceName;
    bool operator==(const EventMessage&) const = default;
};

enum class WorldOp : std::uint8_t {
    Eject = 1,        // the card of adapter `adapter` leaves its slot
    Insert = 2,       // ... and comes back
    Move = 3,         // the station of adapter `adapter` moves to (x, y) metres
    AccessPoint = 4,  // the access point `name` (name or BSSID) switches on or off
    // The machine's PC Card services: what each socket holds (the reply's
    // message, JSON; `adapter` is the client-information length asked of
    // each client), suspend, resume, and a reset request for socket `adapter`.
    Sockets = 5,
    Suspend = 6,
    Resume = 7,
    ResetRequest = 8,
};

enum class WorldStatus : std::uint8_t {
    Done = 0,
    UnknownTarget = 1,  // no such adapter or access point
    Unavailable = 2,    // the host runs no world that can do this
    AccessDenied = 3,
    Failed = 4,
};

struct WorldRequest {
    WorldOp op = WorldOp::Eject;
    std::uint32_t adapter = 0;
    double x = 0.0;
    double y = 0.0;
    bool on = false;
    std::string name;
    bool operator==(const WorldRequest&) const = default;
};

struct WorldReply {
    WorldStatus status = WorldStatus::Done;
    std::string message;
    bool operator==(const WorldReply&) const = default;
};

struct EchoRequest {
    std::uint32_t adapter = 0;
    std::array<std::uint8_t, 4> address{};  // IPv4, first byte first
    std::uint16_t payloadBytes = 0;         // at most kMaxEchoPayloadBytes
    std::uint16_t sequence = 0;
    std::uint32_t timeoutMs = 1000;  // at most kMaxEchoTimeoutMs
    bool operator==(const EchoRequest&) const = default;
};

enum class EchoOutcome : std::uint8_t {
    Replied = 0,
    TimedOut = 1,
    NotRunning = 2,  // no such adapter, or its driver does not run it
};

struct EchoReply {
    EchoOutcome outcome = EchoOutcome::TimedOut;
    std::uint32_t roundTripUs = 0;  // when replied
    bool operator==(const EchoReply&) const = default;
};

struct Goodbye {
    std::string reason;
    bool operator==(const Goodbye&) const = default;
};

using Message = std::variant<EnumerateRequest, EnumerateReply, InfoRequest, InfoReply,
                             SubscribeRequest, SubscribeReply, EventMessage, WorldRequest,
                             WorldReply, EchoRequest, EchoReply, Goodbye>;

MessageType typeOf(const Message& message);

struct Frame {
    std::uint32_t sequence = 0;
    Message message;
    bool operator==(const Frame&) const = default;
};

// ---- Encoding -----------------------------------------------------------------------------------

// Why a message or frame is refused.
enum class CodecError {
    None,
    BadMagic,     // not a frame of this protocol
    BadVersion,   // another protocol version
    UnknownType,  // a message type this version does not know
    Oversized,    // payload over kMaxPayloadBytes, or a field over its limit
    Truncated,    // the payload ends inside a field
    Malformed,    // a field holds an impossible value, or bytes are left over
};

std::string_view describe(CodecError error);

// The header and payload of one frame. A message whose fields break the
// limits above is refused with nothing (the caller's mistake, not the peer's).
std::optional<std::vector<std::uint8_t>> encodeFrame(const Frame& frame);

struct Header {
    std::uint32_t magic = 0;
    std::uint16_t version = 0;
    std::uint16_t type = 0;
    std::uint32_t sequence = 0;
    std::uint32_t payloadLength = 0;
};

Header readHeader(std::span<const std::uint8_t, kHeaderBytes> bytes);
// Checks magic, version, type and the payload limit.
CodecError checkHeader(const Header& header);

struct DecodeOutcome {
    CodecError error = CodecError::None;
    std::string detail;  // what exactly was wrong, for the log
    Frame frame;
};

// Decodes one payload of a header that passed checkHeader.
DecodeOutcome decodePayload(const Header& header, std::span<const std::uint8_t> payload);

// Collects the bytes of a stream and cuts them into frames. A bad header is
// reported as soon as its 16 bytes are in, so an oversized frame is refused
// before its payload is read.
class FrameReader {
  public:
    enum class Status { NeedMore, Ready, Error };

    void append(std::span<const std::uint8_t> bytes);
    // The next complete frame, if any. After Error the reader stays in error.
    Status next(DecodeOutcome& out);
    // Bytes the reader still wants before it can say more (at least 1 when
    // NeedMore), so a caller can read exactly up to the end of a frame.
    std::size_t wanted() const;
    std::size_t buffered() const { return buffer_.size() - consumed_; }
    // True when bytes of an unfinished frame are waiting.
    bool midFrame() const { return buffered() > 0; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
    bool failed_ = false;
    DecodeOutcome failure_;
};

}  // namespace corvex::driverlink
