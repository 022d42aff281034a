/*
 * Implements the card object. Requests to the open adapter go over a connection to the driver host
 * that is created on first use, and each outcome is mapped to a last-error value. A second,
 * separate connection subscribes to card events. Open and operator++ both enumerate the host's
 * adapters and match them by device name, and Open records the match's index and bus for later
 * requests. The present_ set holds the adapters the program has been told of, so pollEvents
 * reports only changes, and hostLost reports each of them removed when the event connection fails.
 * Open must succeed before request or Echo can do more than fail, and before IsInserted answers
 * anything but 0.
 */
#include "radiocard/ccard.h"

#include <algorithm>
#include <cstring>

#include "contract/byte_order.h"
#include "platform/clock/real_clock.h"
#include "platform/driverlink/listener.h"

namespace corvex {

using driverlink::AdapterEntry;
using driverlink::InfoReply;
using driverlink::InfoRequest;
using driverlink::LinkError;

namespace {

// Any link error other than None counts as a failure. request and Echo test for Refused before
// calling this, so for them Refused becomes kErrorBadArgument rather than a lost host.
bool transportFailure(LinkError e) {
    return e != LinkError::None;
}

// The last-error value of a request that did not reach the driver.
int transportError(LinkError e) {
    // Only TooManyClients and Untrusted get their own results; every other failure that reaches
    // here becomes kErrorNoHost.
    switch (e) {
        case LinkError::TooManyClients:
            return radiocard::kErrorTooManyClients;
        case LinkError::Untrusted:
            return radiocard::kErrorUntrustedHost;
        default:
            return radiocard::kErrorNoHost;
    }
}

}  // namespace

// Delegates with default options: the socket path from driverSocketPath() and a clock the card
// creates itself.
CCard::CCard() : CCard(radiocard::CardOptions{}) {}

// An injected clock is borrowed, not owned, so it must outlive the card. Without one, the card
// owns a RealClock through ownClock_. Either way clock_ is non-null after construction.
CCard::CCard(radiocard::CardOptions options) : options_(std::move(options)) {
    if (options_.clock != nullptr) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<RealClock>();
        clock_ = ownClock_.get();
    }
}

CCard::~CCard() = default;

// Created on first use with the configured or default socket path and then kept; nothing in this
// file resets link_, so every later request reuses this object.
driverlink::LinkConnection& CCard::link() {
    if (!link_) {
        const std::filesystem::path path =
            options_.socketPath.empty() ? driverlink::driverSocketPath() : options_.socketPath;
        link_ = std::make_unique<driverlink::LinkConnection>(*clock_, path, options_.timing);
    }
    return *link_;
}

// Empty until some request has created the connection.
std::string CCard::LinkProblem() const {
    return link_ ? link_->problem() : std::string();
}

// Returns its argument so a caller can record and return a failure in one statement.
int CCard::fail(int lastError) {
    lastError_ = lastError;
    return lastError;
}

// Passes this card as context and null as the unused pointer, matching CardNotifyFn; with no
// callback registered, the event is dropped.
void CCard::notify(int event, void* param) {
    if (callback_ != nullptr) {
        callback_(this, nullptr, event, param);
    }
}

// ---- Requests
// ------------------------------------------------------------------------------------

int CCard::request(std::uint32_t code, std::vector<std::uint8_t> input, std::size_t bufferLength,
                   std::vector<std::uint8_t>* output, std::vector<std::uint8_t>* dataArea) {
    // Checked before link() so that a card that was never opened never creates the connection.
    if (!open_) {
        return fail(radiocard::kErrorNotOpen);
    }
    InfoRequest r;
    r.adapter = adapter_;
    r.kind = driverlink::RequestKind::Query;
    r.code = code;
    r.bufferLength = static_cast<std::uint32_t>(bufferLength);
    r.input = std::move(input);
    // The data area is presented at kDataAreaAddress; the record and range requests of CCardX200
    // write that same address into the input buffer so the driver can find it.
    if (dataArea != nullptr) {
        r.dataAddress = radiocard::kDataAreaAddress;
        r.dataArea = *dataArea;
    }
    InfoReply reply;
    const LinkError e = link().info(r, reply);
    // Refused means the host rejected this request itself. It is reported as a bad argument, and
    // inserted_ stays as it was.
    if (e == LinkError::Refused) {
        return fail(radiocard::kErrorBadArgument);
    }
    // The host was not reached, so the adapter is taken as no longer inserted until Open or an
    // Inserted event sets inserted_ again.
    if (transportFailure(e)) {
        inserted_ = false;
        return fail(transportError(e));
    }
    if (reply.status == driverlink::kStatusAccessDenied) {
        return fail(radiocard::kErrorAccessDenied);
    }
    if (reply.status != driverlink::kStatusSuccess) {
        return fail(radiocard::kErrorRequestFailed);
    }
    // The driver's result becomes the last error even when it is not negative; for example, a read
    // that returned 4 leaves LastError() at 4. Only a non-negative result replaces *output and
    // *dataArea; otherwise the caller's vectors are left untouched.
    const int result = reply.result();
    lastError_ = result;
    if (result >= 0) {
        if (output != nullptr) {
            *output = std::move(reply.output);
        }
        if (dataArea != nullptr) {
            *dataArea = std::move(reply.dataArea);
        }
    }
    return result;
}

int CCard::Echo(const std::array<std::uint8_t, 4>& address, std::size_t payloadBytes,
                std::uint16_t sequence, std::uint32_t timeoutMs, radiocard::EchoResult& result) {
    // Reset first so that every failure path leaves replied false and roundTripUs 0.
    result = radiocard::EchoResult{};
    if (!open_) {
        return fail(radiocard::kErrorNotOpen);
    }
    // Limits are checked here without contacting the host; the payload limit also keeps the 16-bit
    // cast below exact.
    if (payloadBytes > driverlink::kMaxEchoPayloadBytes ||
        timeoutMs > driverlink::kMaxEchoTimeoutMs) {
        return fail(radiocard::kErrorBadArgument);
    }
    driverlink::EchoRequest r;
    r.adapter = adapter_;
    r.address = address;
    r.payloadBytes = static_cast<std::uint16_t>(payloadBytes);
    r.sequence = sequence;
    r.timeoutMs = timeoutMs;
    driverlink::EchoReply reply;
    const LinkError e = link().echo(r, reply);
    if (e == LinkError::Refused) {
        return fail(radiocard::kErrorBadArgument);
    }
    if (transportFailure(e)) {
        inserted_ = false;
        return fail(transportError(e));
    }
    // NotRunning is the only outcome that fails. Any outcome other than Replied counts as an
    // unanswered echo and still returns 0.
    if (reply.outcome == driverlink::EchoOutcome::NotRunning) {
        return fail(radiocard::kErrorNoAdapter);
    }
    result.replied = reply.outcome == driverlink::EchoOutcome::Replied;
    result.roundTripUs = result.replied ? reply.roundTripUs : 0;
    lastError_ = 0;
    return 0;
}

// The driver must report at least 4 bytes and send at least 4 back; otherwise the result is
// kFailed. For example, a result of 2 fails. On success the return value is the driver's count,
// not 0.
int CCard::requestU32(std::uint32_t code, std::uint32_t& value) {
    std::vector<std::uint8_t> out;
    constexpr std::size_t kBytes = sizeof(std::uint32_t);
    const int result = request(code, {}, kBytes, &out);
    if (result < 0) {
        return result;
    }
    if (result < static_cast<int>(kBytes) || out.size() < kBytes) {
        return fail(private_result::kFailed);
    }
    value = loadLe32(out, 0);
    return result;
}

// ---- Adapter selection
// ---------------------------------------------------------------------------

bool CCard::enumerate(std::vector<AdapterEntry>& adapters) {
    // On a transport failure this sets lastError_ directly and returns false, so Open can return
    // lastError_.
    if (const LinkError e = link().enumerate(adapters); transportFailure(e)) {
        inserted_ = false;
        lastError_ = transportError(e);
        return false;
    }
    return true;
}

// With an empty name, the first listed adapter's name is adopted before the checks. That name is
// kept even when Open then fails because the adapter is not running or not present.
int CCard::Open() {
    std::vector<AdapterEntry> adapters;
    if (!enumerate(adapters)) {
        open_ = false;
        return lastError_;
    }
    if (deviceName_.empty()) {
        if (adapters.empty()) {
            open_ = false;
            return fail(radiocard::kErrorNoAdapter);
        }
        deviceName_ = adapters.front().deviceName;
    }
    const auto it = std::find_if(adapters.begin(), adapters.end(), [&](const AdapterEntry& a) {
        return a.deviceName == deviceName_;
    });
    // The adapter must be listed, running and present; any one missing closes the card.
    if (it == adapters.end() || !it->running || !it->present) {
        open_ = false;
        inserted_ = false;
        return fail(radiocard::kErrorNoAdapter);
    }
    open_ = true;
    inserted_ = true;
    adapter_ = it->index;
    bus_ = it->bus;
    lastError_ = 0;
    return 0;
}

// Only the flags are cleared. The device name, adapter index, host connection and event
// subscription remain, so a later Open selects the same adapter by name.
void CCard::Close() {
    open_ = false;
    inserted_ = false;
}

// Walks the host's list in order. With adapters A and B: an empty name becomes A, A becomes B, and
// B becomes empty. A name the host no longer lists, or a failed enumeration, also becomes empty.
CCard& CCard::operator++() {
    std::vector<AdapterEntry> adapters;
    if (!enumerate(adapters)) {
        deviceName_.clear();
        return *this;
    }
    if (deviceName_.empty()) {
        deviceName_ = adapters.empty() ? std::string() : adapters.front().deviceName;
        return *this;
    }
    const auto it = std::find_if(adapters.begin(), adapters.end(), [&](const AdapterEntry& a) {
        return a.deviceName == deviceName_;
    });
    if (it == adapters.end() || std::next(it) == adapters.end()) {
        deviceName_.clear();
    } else {
        deviceName_ = std::next(it)->deviceName;
    }
    return *this;
}

// A closed card answers 0 without a request. Otherwise a nonzero answer count means inserted.
int CCard::IsInserted() {
    if (!open_) {
        return 0;
    }
    std::uint32_t answers = 0;
    if (requestU32(oid::kAdapterAnswers, answers) < 0) {
        // A host that is gone has no adapter; a refused or failed request
        // leaves what the events last said.
        if (radiocard::unreachable(lastError_)) {
            inserted_ = false;
        }
        return inserted_ ? 1 : 0;
    }
    inserted_ = answers != 0;
    return inserted_ ? 1 : 0;
}

// Answers from the bus recorded by Open, without asking the host.
int CCard::GetBusType(std::string& bus) {
    if (!open_) {
        return fail(radiocard::kErrorNotOpen);
    }
    bus = std::string(driverlink::busText(bus_));
    lastError_ = 0;
    return 0;
}

// Asks with a 32-byte buffer. The text length is the driver's result clipped to the bytes
// received, and the call returns 0 rather than that length.
int CCard::GetDriverVersion(std::string& version) {
    constexpr std::size_t kTextBuffer = 32;
    std::vector<std::uint8_t> out;
    const int result = request(oid::kDriverVersion, {}, kTextBuffer, &out);
    if (result < 0) {
        return result;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(result), out.size());
    version.assign(reinterpret_cast<const char*>(out.data()), n);
    return 0;
}

// ---- Card events
// ---------------------------------------------------------------------------------

void CCard::setNotify(CardNotifyFn callback) {
    // A null callback drops the event connection. present_ is cleared when a callback is next
    // registered rather than here. Registering while already subscribed only swaps the callback.
    callback_ = callback;
    if (callback_ == nullptr) {
        events_.reset();
        return;
    }
    if (!events_) {
        // What is present now is the program's starting point, not news.
        present_.clear();
        subscribe(false);
    }
}

int CCard::notifyFd() const {
    return events_ ? events_->fd() : -1;
}

// Uses a new connection of its own, separate from link_. The attempt time is recorded even when
// the subscription fails, so pollEvents waits resubscribeInterval before trying again.
void CCard::subscribe(bool announce) {
    lastSubscribeAttempt_ = clock_->now();
    const std::filesystem::path path =
        options_.socketPath.empty() ? driverlink::driverSocketPath() : options_.socketPath;
    auto connection = std::make_unique<driverlink::LinkConnection>(*clock_, path, options_.timing);
    std::vector<AdapterEntry> adapters;
    if (transportFailure(connection->subscribe(adapters))) {
        events_.reset();
        return;
    }
    events_ = std::move(connection);
    std::vector<std::uint32_t> arrived;
    for (const AdapterEntry& a : adapters) {
        // Only adapters that are both present and running count; insert().second skips those the
        // program already knows, so a resubscribe announces only new arrivals.
        if (a.present && a.running && present_.insert(a.index).second) {
            arrived.push_back(a.index);
        }
    }
    if (announce) {
        for (std::uint32_t index : arrived) {
            // The parameter points to a local copy and is valid only during the callback.
            notify(EVENT_CARD_INSERTED, &index);
        }
    }
}

void CCard::hostLost() {
    events_.reset();
    // present_ is copied and emptied before any callback runs, so a callback that inspects the
    // card sees no adapter present.
    std::vector<std::uint32_t> gone(present_.begin(), present_.end());
    present_.clear();
    inserted_ = false;
    for (std::uint32_t index : gone) {
        notify(EVENT_CARD_REMOVED, &index);
    }
}

void CCard::pollEvents() {
    if (callback_ == nullptr) {
        return;
    }
    // The first attempt is made at once because lastSubscribeAttempt_ is empty. Later, with the
    // default 1 s interval and the last attempt at 0.4 s, a poll at 1.2 s returns without trying,
    // since 0.8 s is less than 1 s.
    if (!events_ || !events_->connected()) {
        const Micros now = clock_->now();
        if (lastSubscribeAttempt_ && now - *lastSubscribeAttempt_ < options_.resubscribeInterval) {
            return;
        }
        subscribe(true);
        return;
    }
    std::vector<driverlink::EventMessage> events;
    // Events read before the connection broke are still delivered before the error is handled
    // below.
    const LinkError e = events_->readEvents(events);
    for (const driverlink::EventMessage& ev : events) {
        std::uint32_t index = ev.adapter;
        if (ev.event == driverlink::CardEvent::Inserted) {
            // inserted_ follows events only for the open adapter. present_ filters duplicates, so
            // a repeated Inserted or Removed for the same adapter is reported once.
            if (open_ && index == adapter_) {
                inserted_ = true;
            }
            if (present_.insert(index).second) {
                notify(EVENT_CARD_INSERTED, &index);
            }
        } else {
            if (open_ && index == adapter_) {
                inserted_ = false;
            }
            if (present_.erase(index) > 0) {
                notify(EVENT_CARD_REMOVED, &index);
            }
        }
        if (callback_ == nullptr) {
            return;  // the program stopped listening from inside its callback
        }
    }
    if (transportFailure(e)) {
        // Stamps the time so the next pollEvents waits a full interval before subscribing again.
        lastSubscribeAttempt_ = clock_->now();
        hostLost();
    }
}

}  // namespace corvex
