// The adapter access library's card object: which adapter of the driver host
// it reaches, whether that adapter is in its slot, and the card events.
//
// A program holds one card object for its whole run (CCard7300, through its
// own subclass). The object talks to the driver host over the host's socket
// (platform/driverlink); it connects when it first needs to and connects
// again after the host was restarted. Every wait is bounded: without a host
// `Open` fails at once, and a host that stops answering turns every call into
// a failure after the reply time-out (15 s), with IsInserted answering 0.
//
// Results: 0 = success, nonzero = failure; LastError() then tells more
// (radiocard/results.h). The object is not thread-safe: one thread (the
// program's user-interface thread) makes every call.
//
// Card events. setNotify registers the program's callback. Insertion and
// removal are reported for changes only: an adapter that is present when the
// callback is registered is not announced. They are delivered from
// pollEvents(), which the program calls from its user-interface thread, from a
// timer or when notifyFd() becomes readable (e.g. a QSocketNotifier); so the
// callback always runs on that thread. If the host goes away, every adapter
// that was present is reported removed; when a host comes back, its adapters
// are reported inserted. Flash progress (event 2) is delivered during
// FlashImage, from inside the call, on the caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/protocol.h"
#include "radiocard/card_events.h"
#include "radiocard/results.h"

namespace corvex {

namespace radiocard {

// Where the card object finds the host and how it waits. The defaults suit a
// program: the host's socket from CORVEX_DRIVER_SOCKET or the runtime
// directory, and real time.
struct CardOptions {
    std::filesystem::path socketPath;  // empty: driverlink::driverSocketPath()
    Clock* clock = nullptr;            // null: the card's own real clock
    driverlink::LinkTiming timing;
    // How often FlashImage asks for the update's status, and how long it
    // follows an update before it calls it failed.
    Micros flashPollInterval = 100'000;
    Micros flashTimeLimit = 120'000'000;
    // Pause between attempts to subscribe to a host's card events again.
    Micros resubscribeInterval = 1'000'000;
};

// The outcome of one echo (a ping) through the adapter.
struct EchoResult {
    bool replied = false;    // false: no answer within the time-out
    Micros roundTripUs = 0;  // when replied
};

// The address by which the library names its data area in record, register
// and memory requests; the host presents the area to the driver there.
inline constexpr std::uint32_t kDataAreaAddress = 0x00010000;

}  // namespace radiocard

class CCard {
  public:
    CCard();
    explicit CCard(radiocard::CardOptions options);
    virtual ~CCard();
    CCard(const CCard&) = delete;
    CCard& operator=(const CCard&) = delete;

    // ---- Card events ----
    // Registers the callback (null: none). Events for changes from now on.
    void setNotify(CardNotifyFn callback);
    // Delivers the card events that have arrived, through the callback.
    void pollEvents();
    // Readable when card events wait; -1 while there is no subscription.
    // The descriptor changes when the host is reached again.
    int notifyFd() const;

    // ---- Adapter selection ----
    // Opens the adapter named by the device name; with an empty name, the
    // host's first adapter (and the name becomes its name). 0 = opened.
    virtual int Open();
    virtual void Close();
    // Selects the next adapter of the host: its device name, or an empty
    // name past the last one.
    CCard& operator++();
    const std::string& DeviceName() const { return deviceName_; }
    // The host's number of the open adapter (radioctl's --adapter).
    std::uint32_t AdapterIndex() const { return adapter_; }
    void SetDeviceName(std::string name) { deviceName_ = std::move(name); }

    // Nonzero while the open adapter is present (in its slot, answering).
    virtual int IsInserted();
    // "PCI", "ISA", or "PCMCIA" for a PC Card.
    virtual int GetBusType(std::string& bus);
    // The driver's version text, such as "6.21".
    virtual int GetDriverVersion(std::string& version);

    // Sends one ICMP echo through the open adapter to the IPv4 `address`
    // (first byte first) with `payloadBytes` (at most 2,048) and `sequence`,
    // and waits up to `timeoutMs` (at most 5,000) for its answer. The host
    // builds and matches the frames; every user may ask. 0 when the host
    // tried, `result` then says whether the answer came; a failure when no
    // adapter is open, the arguments are out of range, the host cannot be
    // reached, or the adapter does not run (kErrorNoAdapter).
    int Echo(const std::array<std::uint8_t, 4>& address, std::size_t payloadBytes,
             std::uint16_t sequence, std::uint32_t timeoutMs, radiocard::EchoResult& result);

    int LastError() const { return lastError_; }
    // What the connection to the host last found wrong, in words (the host's
    // reason for closing it, why its socket is not trusted); empty when none.
    std::string LinkProblem() const;

  protected:
    // One request to the open adapter. `bufferLength` is the information
    // buffer's length (`input` first, zeros after); `output` receives the
    // buffer as the driver left it, `dataArea` is sent and comes back. Returns
    // the driver's signed result (0 or more) or a negative failure, which is
    // also the last error.
    int request(std::uint32_t code, std::vector<std::uint8_t> input, std::size_t bufferLength,
                std::vector<std::uint8_t>* output = nullptr,
                std::vector<std::uint8_t>* dataArea = nullptr);
    // A request whose answer is one u32 in the buffer.
    int requestU32(std::uint32_t code, std::uint32_t& value);
    // The result of an operation from a request's outcome: 0 or the failure.
    static int outcome(int result) { return result >= 0 ? 0 : result; }
    // Sets the last error and returns it.
    int fail(int lastError);
    void setLastError(int value) { lastError_ = value; }
    // Calls the program's callback, if any, with this card as context.
    void notify(int event, void* param);

    Clock& clock() { return *clock_; }
    const radiocard::CardOptions& options() const { return options_; }
    bool isOpen() const { return open_; }

  private:
    driverlink::LinkConnection& link();
    bool enumerate(std::vector<driverlink::AdapterEntry>& adapters);
    void subscribe(bool announce);
    void hostLost();

    radiocard::CardOptions options_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_ = nullptr;
    std::unique_ptr<driverlink::LinkConnection> link_;
    std::unique_ptr<driverlink::LinkConnection> events_;

    std::string deviceName_;
    bool open_ = false;
    bool inserted_ = false;
    std::uint32_t adapter_ = 0;
    driverlink::BusKind bus_ = driverlink::BusKind::PcCard;
    int lastError_ = 0;

    CardNotifyFn callback_ = nullptr;
    std::set<std::uint32_t> present_;  // adapters the program has been told of
    std::optional<Micros> lastSubscribeAttempt_;
};

}  // namespace corvex
