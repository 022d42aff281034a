/*
 * Encodes and decodes the driver link's framed messages. Each frame is a 16-byte little-endian
 * header (magic, version, type, sequence, payload length) followed by a payload laid out per
 * message type. encodeFrame writes through Writer and refuses a frame whose fields exceed the
 * protocol limits. Decoding runs readHeader, checkHeader, then decodePayload over a Reader that
 * keeps the first error and afterwards yields zeros and empty fields. FrameReader buffers stream
 * bytes, hands back whole frames one at a time, and stays failed after the first bad one.
 */
#include "platform/driverlink/protocol.h"

#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "contract/byte_order.h"

namespace corvex::driverlink {

namespace {

// ---- Little-endian writer and bounds-checked reader -------------------------------------------

class Writer {
  public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { appendLe16(out_, v); }
    void u32(std::uint32_t v) { appendLe32(out_, v); }
    void u64(std::uint64_t v) { appendLe64(out_, v); }
    void pad(std::size_t n) { out_.insert(out_.end(), n, 0); }
    // A 16-bit byte count, then the bytes with no terminator: "eth0" takes 6 bytes.
    void text(std::string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    // The same with a 32-bit count, for binary blocks.
    void block(std::span<const std::uint8_t> b) {
        u32(static_cast<std::uint32_t>(b.size()));
        out_.insert(out_.end(), b.begin(), b.end());
    }
    std::vector<std::uint8_t>& bytes() { return out_; }

  private:
    std::vector<std::uint8_t> out_;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    // At the end of input or after any failure it returns 0 and leaves the position unchanged.
    std::uint8_t u8() {
        if (!need(1)) {
            return 0;
        }
        return in_[at_++];
    }
    // Byte by byte, so that a field cut short fails where the bytes end.
    std::uint16_t u16() {
        // A braced list is evaluated left to right, so b[0] is the first byte on the wire, the low
        // one.
        const std::uint8_t b[2] = {u8(), u8()};
        return loadLe16(b);
    }
    std::uint32_t u32() {
        const std::uint8_t b[4] = {u8(), u8(), u8(), u8()};
        return loadLe32(b);
    }
    std::uint64_t u64() {
        const std::uint8_t b[8] = {u8(), u8(), u8(), u8(), u8(), u8(), u8(), u8()};
        return loadLe64(b);
    }
    // Reserved bytes must be zero, so that a later version can use them.
    void pad(std::size_t n, const char* what) {
        // Stops at the first failure, so a run of nonzero reserved bytes is reported once.
        for (std::size_t i = 0; i < n && ok(); ++i) {
            if (u8() != 0) {
                fail(CodecError::Malformed, fmt::format("reserved byte of {} is not 0", what));
            }
        }
    }
    std::string text(std::size_t limit, const char* what) {
        // The count is read first and checked against limit before any bytes are taken.
        const auto bytes = field(u16(), limit, what);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> block(std::size_t limit, const char* what) {
        const auto bytes = field(u32(), limit, what);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    // Only the first failure is kept; reads after it return zeros that may trip further checks,
    // and those must not replace the real cause.
    void fail(CodecError e, std::string detail) {
        if (error_ == CodecError::None) {
            error_ = e;
            detail_ = std::move(detail);
        }
    }
    bool ok() const { return error_ == CodecError::None; }
    // A payload must be used exactly: bytes left over fail a frame whose fields all decoded.
    void finish() {
        if (ok() && at_ != in_.size()) {
            fail(CodecError::Malformed,
                 fmt::format("{} bytes left over after the message", in_.size() - at_));
        }
    }
    CodecError error() const { return error_; }
    std::string& detail() { return detail_; }

  private:
    // The `n` bytes of a field that may hold at most `limit`; none once the
    // frame has failed.
    std::span<const std::uint8_t> field(std::size_t n, std::size_t limit, const char* what) {
        if (!ok()) {
            return {};
        }
        // Checked before need, so a count of 70000 against a limit of 1024 reports Oversized even
        // when the payload is also too short.
        if (n > limit) {
            fail(CodecError::Oversized, fmt::format("{} of {} bytes (at most {})", what, n, limit));
            return {};
        }
        if (!need(n)) {
            return {};
        }
        const auto bytes = in_.subspan(at_, n);
        at_ += n;
        return bytes;
    }
    bool need(std::size_t n) {
        if (!ok()) {
            return false;
        }
        // at_ never passes in_.size(), so the subtraction cannot wrap.
        if (in_.size() - at_ < n) {
            fail(CodecError::Truncated,
                 fmt::format("payload ends at byte {} inside a field of {} bytes", in_.size(), n));
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
    CodecError error_ = CodecError::None;
    std::string detail_;
};

// Only the name length can overflow its field; index, bus and flags always fit.
bool fits(const AdapterEntry& a) {
    return a.deviceName.size() <= kMaxNameBytes;
}

bool fits(const std::vector<AdapterEntry>& list) {
    if (list.size() > kMaxAdapters) {
        return false;
    }
    for (const AdapterEntry& a : list) {
        if (!fits(a)) {
            return false;
        }
    }
    return true;
}

// Each entry is the index (4 bytes), bus (1), present and running flags (1 each), one zero byte
// and the counted name: 10 bytes plus the name, so 14 for "eth0".
void putAdapters(Writer& w, const std::vector<AdapterEntry>& list) {
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (const AdapterEntry& a : list) {
        w.u32(a.index);
        w.u8(static_cast<std::uint8_t>(a.bus));
        w.u8(a.present ? 1 : 0);
        w.u8(a.running ? 1 : 0);
        w.pad(1);
        w.text(a.deviceName);
    }
}

// The codes each one-byte enumeration may carry on the wire, first to last.
template <typename E>
constexpr std::pair<E, E> kCodes{};
template <>
constexpr std::pair kCodes<BusKind>{BusKind::PcCard, BusKind::Isa};
template <>
constexpr std::pair kCodes<RequestKind>{RequestKind::Query, RequestKind::Set};
template <>
constexpr std::pair kCodes<CardEvent>{CardEvent::Inserted, CardEvent::Removed};
template <>
constexpr std::pair kCodes<WorldOp>{WorldOp::Eject, WorldOp::ResetRequest};
template <>
constexpr std::pair kCodes<WorldStatus>{WorldStatus::Done, WorldStatus::Failed};
template <>
constexpr std::pair kCodes<EchoOutcome>{EchoOutcome::Replied, EchoOutcome::NotRunning};

template <typename E>
bool validCode(E v) {
    // Every value from first to last inclusive passes, so the check is only right while an
    // enumeration's codes in that range have no gaps.
    return v >= kCodes<E>.first && v <= kCodes<E>.second;
}

// Reads a one-byte code; one the enumeration does not have fails the frame as
// malformed, naming `what` and the value.
template <typename E>
E readCode(Reader& r, const char* what) {
    // The value is returned even when invalid; the failed Reader is what tells the caller to
    // discard the frame.
    const std::uint8_t raw = r.u8();
    const auto v = static_cast<E>(raw);
    if (!validCode(v)) {
        r.fail(CodecError::Malformed, fmt::format("{} {}", what, raw));
    }
    return v;
}

bool readFlag(Reader& r, const char* what) {
    const std::uint8_t v = r.u8();
    // Any byte other than 0 or 1 fails the frame; 0 reads as false.
    if (v > 1) {
        r.fail(CodecError::Malformed, fmt::format("{} flag is {} (0 or 1)", what, v));
    }
    return v == 1;
}

std::vector<AdapterEntry> getAdapters(Reader& r) {
    const std::uint32_t n = r.u32();
    std::vector<AdapterEntry> list;
    if (!r.ok()) {
        return list;
    }
    // The count is checked before any entry is read, so a huge count fails at once instead of
    // looping.
    if (n > kMaxAdapters) {
        r.fail(CodecError::Oversized, fmt::format("{} adapters (at most {})", n, kMaxAdapters));
        return list;
    }
    // Stops at the first failure; an entry read partway is still pushed, but the Reader's error
    // marks the whole frame as failed.
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        AdapterEntry a;
        a.index = r.u32();
        a.bus = readCode<BusKind>(r, "bus kind");
        a.present = readFlag(r, "present");
        a.running = readFlag(r, "running");
        r.pad(1, "an adapter entry");
        a.deviceName = r.text(kMaxNameBytes, "device name");
        list.push_back(std::move(a));
    }
    return list;
}

bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

// PcCard and any value outside the enumeration both come out as "PCMCIA".
std::string_view busText(BusKind bus) {
    switch (bus) {
        case BusKind::Pci:
            return "PCI";
        case BusKind::Isa:
            return "ISA";
        case BusKind::PcCard:
            break;
    }
    return "PCMCIA";
}

// std::visit needs an overload for every alternative, so adding a message alternative without one
// here fails to compile.
MessageType typeOf(const Message& message) {
    struct Visitor {
        MessageType operator()(const EnumerateRequest&) const {
            return MessageType::EnumerateRequest;
        }
        MessageType operator()(const EnumerateReply&) const { return MessageType::EnumerateReply; }
        MessageType operator()(const InfoRequest&) const { return MessageType::InfoRequest; }
        MessageType operator()(const InfoReply&) const { return MessageType::InfoReply; }
        MessageType operator()(const SubscribeRequest&) const {
            return MessageType::SubscribeRequest;
        }
        MessageType operator()(const SubscribeReply&) const { return MessageType::SubscribeReply; }
        MessageType operator()(const EventMessage&) const { return MessageType::Event; }
        MessageType operator()(const WorldRequest&) const { return MessageType::WorldRequest; }
        MessageType operator()(const WorldReply&) const { return MessageType::WorldReply; }
        MessageType operator()(const EchoRequest&) const { return MessageType::EchoRequest; }
        MessageType operator()(const EchoReply&) const { return MessageType::EchoReply; }
        MessageType operator()(const Goodbye&) const { return MessageType::Goodbye; }
    };
    return std::visit(Visitor{}, message);
}

std::string_view describe(CodecError error) {
    switch (error) {
        case CodecError::None:
            return "no error";
        case CodecError::BadMagic:
            return "not a driver host frame";
        case CodecError::BadVersion:
            return "unsupported protocol version";
        case CodecError::UnknownType:
            return "unknown message type";
        case CodecError::Oversized:
            return "oversized message";
        case CodecError::Truncated:
            return "truncated message";
        case CodecError::Malformed:
            return "malformed message";
    }
    return "unknown error";
}

std::optional<std::vector<std::uint8_t>> encodeFrame(const Frame& frame) {
    Writer w;
    w.u32(kMagic);
    w.u16(kVersion);
    w.u16(static_cast<std::uint16_t>(typeOf(frame.message)));
    w.u32(frame.sequence);
    // The header is 16 bytes: 4 for the magic, 2 each for version and type, 4 for the sequence,
    // then this length at offset 12.
    w.u32(0);  // payload length, filled in below

    // Collects the per-type limit checks; the payload is written even when one fails, and the
    // frame is discarded below.
    bool ok = true;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, EnumerateReply> || std::is_same_v<T, SubscribeReply>) {
                ok = fits(m.adapters);
                putAdapters(w, m.adapters);
            } else if constexpr (std::is_same_v<T, InfoRequest>) {
                // The input may be shorter than bufferLength but not longer, which matches what
                // the decoder accepts.
                ok = m.bufferLength <= kMaxInfoBytes && m.input.size() <= m.bufferLength &&
                     m.dataArea.size() <= kMaxDataAreaBytes && validCode(m.kind);
                w.u32(m.adapter);
                w.u8(static_cast<std::uint8_t>(m.kind));
                w.pad(3);
                w.u32(m.code);
                w.u32(m.bufferLength);
                w.u32(m.dataAddress);
                w.block(m.input);
                w.block(m.dataArea);
            } else if constexpr (std::is_same_v<T, InfoReply>) {
                ok = m.output.size() <= kMaxInfoBytes && m.dataArea.size() <= kMaxDataAreaBytes;
                w.u32(m.status);
                w.u32(m.bytesDone);
                w.u32(m.bytesNeeded);
                w.block(m.output);
                w.block(m.dataArea);
            } else if constexpr (std::is_same_v<T, EventMessage>) {
                ok = m.deviceName.size() <= kMaxNameBytes && validCode(m.event);
                w.u8(static_cast<std::uint8_t>(m.event));
                w.pad(3);
                w.u32(m.adapter);
                w.text(m.deviceName);
            } else if constexpr (std::is_same_v<T, WorldRequest>) {
                ok =
                    m.name.size() <= kMaxNameBytes && finite(m.x) && finite(m.y) && validCode(m.op);
                w.u8(static_cast<std::uint8_t>(m.op));
                w.u8(m.on ? 1 : 0);
                w.pad(2);
                w.u32(m.adapter);
                // bit_cast sends the raw 64-bit pattern of each double; finite(m.x) and
                // finite(m.y) above keep NaN and infinities off the wire, as the decoder refuses
                // them.
                w.u64(std::bit_cast<std::uint64_t>(m.x));
                w.u64(std::bit_cast<std::uint64_t>(m.y));
                w.text(m.name);
            } else if constexpr (std::is_same_v<T, WorldReply>) {
                ok = m.message.size() <= kMaxWorldReplyBytes && validCode(m.status);
                w.u8(static_cast<std::uint8_t>(m.status));
                w.pad(3);
                w.text(m.message);
            } else if constexpr (std::is_same_v<T, EchoRequest>) {
                ok = m.payloadBytes <= kMaxEchoPayloadBytes && m.timeoutMs <= kMaxEchoTimeoutMs;
                w.u32(m.adapter);
                // The address bytes go out with no count; the decoder reads the same fixed number
                // back.
                for (const std::uint8_t b : m.address) {
                    w.u8(b);
                }
                w.u16(m.payloadBytes);
                w.u16(m.sequence);
                w.u32(m.timeoutMs);
            } else if constexpr (std::is_same_v<T, EchoReply>) {
                ok = validCode(m.outcome);
                w.u8(static_cast<std::uint8_t>(m.outcome));
                w.pad(3);
                w.u32(m.roundTripUs);
            } else if constexpr (std::is_same_v<T, Goodbye>) {
                ok = m.reason.size() <= kMaxTextBytes;
                w.text(m.reason);
            }
        },
        frame.message);

    std::vector<std::uint8_t>& out = w.bytes();
    // A Goodbye with the reason "bye" gives a payload of 2 + 3 = 5 bytes.
    const std::size_t payload = out.size() - kHeaderBytes;
    if (!ok || payload > kMaxPayloadBytes) {
        return std::nullopt;
    }
    // Patches the length placeholder now that the payload size is known.
    storeLe32(out, 12, static_cast<std::uint32_t>(payload));
    return std::move(out);
}

Header readHeader(std::span<const std::uint8_t, kHeaderBytes> bytes) {
    // The span is exactly header-sized, so none of these reads can fail.
    Reader r(bytes);
    Header h;
    h.magic = r.u32();
    h.version = r.u16();
    h.type = r.u16();
    h.sequence = r.u32();
    h.payloadLength = r.u32();
    return h;
}

CodecError checkHeader(const Header& header) {
    if (header.magic != kMagic) {
        return CodecError::BadMagic;
    }
    if (header.version != kVersion) {
        return CodecError::BadVersion;
    }
    // Replies and events pass as well as requests; this check does not depend on which side reads.
    switch (static_cast<MessageType>(header.type)) {
        case MessageType::EnumerateRequest:
        case MessageType::InfoRequest:
        case MessageType::SubscribeRequest:
        case MessageType::WorldRequest:
        case MessageType::EnumerateReply:
        case MessageType::InfoReply:
        case MessageType::SubscribeReply:
        case MessageType::WorldReply:
        case MessageType::EchoRequest:
        case MessageType::EchoReply:
        case MessageType::Event:
        case MessageType::Goodbye:
            break;
        default:
            return CodecError::UnknownType;
    }
    // Checked here so that FrameReader never waits for, or buffers, a payload over the limit.
    if (header.payloadLength > kMaxPayloadBytes) {
        return CodecError::Oversized;
    }
    return CodecError::None;
}

DecodeOutcome decodePayload(const Header& header, std::span<const std::uint8_t> payload) {
    DecodeOutcome out;
    // The sequence is set before decoding, so it is present even in a failed outcome.
    out.frame.sequence = header.sequence;
    Reader r(payload);
    switch (static_cast<MessageType>(header.type)) {
        case MessageType::EnumerateRequest:
            // Types with no payload fields: any payload byte fails later in finish.
            out.frame.message = EnumerateRequest{};
            break;
        case MessageType::SubscribeRequest:
            out.frame.message = SubscribeRequest{};
            break;
        case MessageType::EnumerateReply:
            out.frame.message = EnumerateReply{getAdapters(r)};
            break;
        case MessageType::SubscribeReply:
            out.frame.message = SubscribeReply{getAdapters(r)};
            break;
        case MessageType::InfoRequest: {
            InfoRequest m;
            m.adapter = r.u32();
            m.kind = readCode<RequestKind>(r, "request kind");
            r.pad(3, "a request");
            m.code = r.u32();
            m.bufferLength = r.u32();
            m.dataAddress = r.u32();
            // bufferLength is checked first because it is the limit for the input block read next.
            if (r.ok() && m.bufferLength > kMaxInfoBytes) {
                r.fail(CodecError::Oversized,
                       fmt::format("information buffer of {} bytes (at most {})", m.bufferLength,
                                   kMaxInfoBytes));
            }
            // The input may be shorter than bufferLength, the same rule encodeFrame applies.
            m.input = r.block(m.bufferLength, "request input");
            m.dataArea = r.block(kMaxDataAreaBytes, "data area");
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::InfoReply: {
            InfoReply m;
            m.status = r.u32();
            m.bytesDone = r.u32();
            m.bytesNeeded = r.u32();
            m.output = r.block(kMaxInfoBytes, "reply output");
            m.dataArea = r.block(kMaxDataAreaBytes, "data area");
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::Event: {
            EventMessage m;
            m.event = readCode<CardEvent>(r, "card event");
            r.pad(3, "an event");
            m.adapter = r.u32();
            m.deviceName = r.text(kMaxNameBytes, "device name");
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::WorldRequest: {
            WorldRequest m;
            m.op = readCode<WorldOp>(r, "world operation");
            m.on = readFlag(r, "on");
            r.pad(2, "a world request");
            m.adapter = r.u32();
            m.x = std::bit_cast<double>(r.u64());
            m.y = std::bit_cast<double>(r.u64());
            // NaN or an infinite position fails as Malformed, but only when every read so far has
            // succeeded.
            if (r.ok() && (!finite(m.x) || !finite(m.y))) {
                r.fail(CodecError::Malformed, "a position that is not a finite number");
            }
            m.name = r.text(kMaxNameBytes, "name");
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::WorldReply: {
            WorldReply m;
            m.status = readCode<WorldStatus>(r, "world status");
            r.pad(3, "a world reply");
            m.message = r.text(kMaxWorldReplyBytes, "message");
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::EchoRequest: {
            EchoRequest m;
            m.adapter = r.u32();
            for (std::uint8_t& b : m.address) {
                b = r.u8();
            }
            m.payloadBytes = r.u16();
            m.sequence = r.u16();
            m.timeoutMs = r.u32();
            // else-if: when both are out of range, only the payload size is reported.
            if (r.ok() && m.payloadBytes > kMaxEchoPayloadBytes) {
                r.fail(CodecError::Oversized, fmt::format("echo payload of {} bytes (at most {})",
                                                          m.payloadBytes, kMaxEchoPayloadBytes));
            } else if (r.ok() && m.timeoutMs > kMaxEchoTimeoutMs) {
                r.fail(CodecError::Malformed, fmt::format("echo timeout of {} ms (at most {})",
                                                          m.timeoutMs, kMaxEchoTimeoutMs));
            }
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::EchoReply: {
            EchoReply m;
            m.outcome = readCode<EchoOutcome>(r, "echo outcome");
            r.pad(3, "an echo reply");
            m.roundTripUs = r.u32();
            out.frame.message = std::move(m);
            break;
        }
        case MessageType::Goodbye:
            out.frame.message = Goodbye{r.text(kMaxTextBytes, "reason")};
            break;
        // FrameReader never gets here, since checkHeader refuses unknown types; a direct call
        // still reports the type.
        default:
            r.fail(CodecError::UnknownType, fmt::format("message type 0x{:04X}", header.type));
            break;
    }
    // Catches bytes left over after the last field of any type.
    r.finish();
    out.error = r.error();
    out.detail = std::move(r.detail());
    return out;
}

// ---- FrameReader --------------------------------------------------------------------------------

void FrameReader::append(std::span<const std::uint8_t> bytes) {
    // After a failure, new bytes are dropped, because no later frame boundary can be trusted.
    if (failed_) {
        return;
    }
    // Drop what earlier frames used before the buffer grows again.
    if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > 64 * 1024) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::size_t FrameReader::wanted() const {
    const std::size_t have = buffered();
    // With 10 bytes buffered, 6 more complete the header.
    if (have < kHeaderBytes) {
        return kHeaderBytes - have;
    }
    const Header h = readHeader(
        std::span<const std::uint8_t, kHeaderBytes>(buffer_.data() + consumed_, kHeaderBytes));
    // A bad header wants nothing more; next reports the error.
    if (checkHeader(h) != CodecError::None) {
        return 0;
    }
    const std::size_t total = kHeaderBytes + h.payloadLength;
    // A payload length of 100 with 50 bytes buffered gives a total of 116, so 66 more are wanted.
    return have >= total ? 0 : total - have;
}

FrameReader::Status FrameReader::next(DecodeOutcome& out) {
    // Failure is final: every later call returns the same outcome without parsing again.
    if (failed_) {
        out = failure_;
        return Status::Error;
    }
    if (buffered() < kHeaderBytes) {
        return Status::NeedMore;
    }
    const std::uint8_t* start = buffer_.data() + consumed_;
    const Header h = readHeader(std::span<const std::uint8_t, kHeaderBytes>(start, kHeaderBytes));
    const CodecError headerError = checkHeader(h);
    if (headerError != CodecError::None) {
        failed_ = true;
        failure_.error = headerError;
        switch (headerError) {
            case CodecError::BadMagic:
                failure_.detail = fmt::format("magic 0x{:08X}", h.magic);
                break;
            case CodecError::BadVersion:
                failure_.detail =
                    fmt::format("version {} (this host speaks {})", h.version, kVersion);
                break;
            case CodecError::UnknownType:
                failure_.detail = fmt::format("message type 0x{:04X}", h.type);
                break;
            default:
                failure_.detail = fmt::format("payload of {} bytes (at most {})", h.payloadLength,
                                              kMaxPayloadBytes);
                break;
        }
        out = failure_;
        return Status::Error;
    }
    // Decoding waits for the whole payload, so decodePayload always gets exactly the declared
    // length.
    if (buffered() - kHeaderBytes < h.payloadLength) {
        return Status::NeedMore;
    }
    DecodeOutcome decoded =
        decodePayload(h, std::span<const std::uint8_t>(start + kHeaderBytes, h.payloadLength));
    // The frame is consumed even when it failed to decode; failed_ still stops all later reads.
    consumed_ += kHeaderBytes + h.payloadLength;
    if (decoded.error != CodecError::None) {
        failed_ = true;
        failure_ = decoded;
        out = std::move(decoded);
        return Status::Error;
    }
    out = std::move(decoded);
    return Status::Ready;
}

}  // namespace corvex::driverlink
