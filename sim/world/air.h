// The shared medium. Every node of the world (access points, ad hoc peers, the
// adapters' stations) sends its frames through the Air, one exchange at a
// time per node: it waits for the medium (DIFS and a random backoff), the
// frame takes its air time, the addressee answers with an ACK, and a lost
// frame or ACK is sent again with a doubled contention window until the retry
// limit. Whether each frame and ACK gets through is drawn from the packet
// error rate of the signal-to-interference-plus-noise ratio at the receiver
// (noise, interferers, and every other frame on the air at the time on any
// channel near enough to be heard), the signal coming from positions
// (log-distance path loss with slow fading) or from a signal script, less the
// overlap of the sender's channel with the receiver's (22 MHz channels).
//
// Everything happens in clock callbacks; nothing is delivered inline from a
// send() call.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/radio.h"
#include "sim/world/air_capture.h"
#include "sim/world/frames.h"
#include "sim/world/rng.h"

namespace corvex::sim {

struct Position {
    double x = 0.0;
    double y = 0.0;
};

// A received level over time, linearly interpolated and held at both ends;
// times are microseconds since the world started.
struct SignalPoint {
    Micros at = 0;
    double dbm = 0.0;
};
using SignalScript = std::vector<SignalPoint>;
double signalAt(const SignalScript& script, Micros at);

struct AirConfig {
    double pathLossExponent = 3.0;  // indoor office
    double referenceLossDb = 40.0;  // free space at 1 m, 2.4 GHz
    double noiseFloorDbm = -96.0;
    double fadingDb = 0.0;  // peak slow fading on each link
    bool airtime = true;    // false: frames take no time on the air
};

struct RxInfo {
    double signalDbm = 0.0;
    double noiseDbm = 0.0;
    double snrDb = 0.0;
    std::uint8_t rate = 0;
    std::uint16_t channel = 0;  // channel the frame was sent on
};

class AirNode {
  public:
    virtual ~AirNode() = default;
    virtual const std::string& nodeName() const = 0;
    // Unicast frames whose first address equals this are for this node.
    virtual MacAddress nodeAddress() const = 0;
    virtual Position nodePosition() const = 0;
    virtual double txPowerDbm() const = 0;
    virtual bool radioOn() const = 0;
    virtual std::uint16_t tunedChannel() const = 0;
    // A frame decoded without error: unicast frames for this node, every
    // group frame heard.
    virtual void onFrame(const dot11::Frame& frame, const RxInfo& rx) = 0;
    // A frame for this node was heard but could not be decoded.
    virtual void onFrameError(const RxInfo&) {}
    // A unicast frame for this node arrived again after a lost ACK.
    virtual void onDuplicate() {}
    // This node acknowledged a frame.
    virtual void onAckSent() {}
    // This node sent its ad hoc cell's beacon.
    virtual void onBeaconSent() {}

    std::uint64_t airId() const { return airId_; }

  private:
    friend class Air;
    std::uint64_t airId_ = 0;
};

struct TxOutcome {
    bool acknowledged = false;  // group frames: always true once sent
    unsigned retries = 0;       // transmissions after the first
    bool deferred = false;      // the medium was busy when the exchange began
    bool dropped = false;       // the sender was reset before the exchange ended
    std::uint8_t rate = 0;      // of the last transmission
};

struct TxRequest {
    std::vector<std::uint8_t> mpdu;  // header and body; the Air fills duration,
                                     // sequence number and the retry flag
    std::uint8_t rate = 2;
    // The rate of each attempt of a retry series (the last one holds for
    // any further attempt); empty: `rate` for all.
    std::vector<std::uint8_t> series;
    std::uint16_t channel = 1;
    bool shortPreamble = false;
    unsigned maxRetries = 0;  // unicast only
    std::vector<std::uint8_t> basicRates{2, 4};
    // Called with the frame and its start on the air just before it is sent
    // (beacons stamp their timestamp here).
    std::function<void(std::vector<std::uint8_t>&, Micros)> stamp;
    std::function<void(const TxOutcome&)> done;
};

struct Interferer {
    std::string name;
    std::uint16_t channel = 1;
    double levelDbm = -70.0;  // as every receiver hears it on that channel
    bool on = false;
};

class Air {
  public:
    Air(Clock& clock, Rng& rng, AirConfig config);
    ~Air();
    Air(const Air&) = delete;
    Air& operator=(const Air&) = delete;

    void attach(AirNode& node);
    void detach(AirNode& node);

    // Queues a frame for the node's next exchange; `urgent` puts it first
    // (beacons).
    void send(AirNode& from, TxRequest request, bool urgent = false);
    // Drops every queued frame of the node and abandons its exchange in
    // progress (the MAC was reset); no completions follow.
    void resetNode(AirNode& from);
    bool idle(const AirNode& node) const;
    // Every attached node, in the order they were attached.
    std::vector<AirNode*> nodes() const;

    // Level at `rx` of a signal sent by `tx` on `txChannel` (rx's tuned
    // channel unless given), before any loss draw.
    double signalDbm(const AirNode& tx, const AirNode& rx, std::uint16_t txChannel,
                     std::optional<std::uint16_t> rxChannel = std::nullopt) const;
    // Noise and interference a receiver tuned to `channel` hears.
    double noiseDbm(std::uint16_t channel) const;
    double snrDb(const AirNode& tx, const AirNode& rx, std::uint16_t txChannel) const;

    void setSignalScript(const AirNode& a, const AirNode& b, SignalScript script);
    void addInterferer(Interferer interferer);
    bool setInterferer(const std::string& name, bool on);  // empty name: all
    const std::vector<Interferer>& interferers() const { return interferers_; }

    // Records the air from now on; `epochMicros` is the Unix time written for
    // the world's start (none: AirCapture's fixed date, for repeatable runs).
    void startCapture(const std::filesystem::path& path,
                      std::optional<std::uint64_t> epochMicros = std::nullopt);
    void stopCapture();
    AirCapture* capture() { return capture_.get(); }
    // Where the capture's sniffer sits (for the signal level it records).
    void setCapturePoint(Position p) { capturePoint_ = p; }

    Micros elapsed() const;  // since the world started

    // The world's own time. While one of the world's callbacks runs, it is
    // the time that callback was due: on real time a callback runs a little
    // late, and whatever it sets off (an answer after the processing time,
    // the next frame) must follow from when it was meant to happen, or the
    // lateness of every step would add up along a frame's way. Otherwise it
    // is the clock's time.
    Micros now() const { return running_ ? runningDue_ : clock_.now(); }
    // Runs `fn` on the clock at `due` (at once when that has passed), with
    // now() answering `due` while it runs; nothing once the air is gone.
    void at(Micros due, std::function<void()> fn);
    Clock& clock() { return clock_; }
    Rng& rng() { return rng_; }
    const AirConfig& config() const { return config_; }

    // Frames sent and exchanges completed, for tests and benchmarks.
    std::uint64_t framesOnAir() const { return framesOnAir_; }

  private:
    struct NodeEntry {
        AirNode* node = nullptr;
        std::deque<TxRequest> queue;
        std::optional<TxRequest> current;
        unsigned attempt = 0;
        bool deferred = false;
        std::uint64_t epoch = 0;
        std::uint16_t nextSequence = 0;
        Micros from = 0;  // when the exchange in progress was meant to begin
    };

    NodeEntry* entry(std::uint64_t id);
    const NodeEntry* entry(std::uint64_t id) const;
    void startNext(std::uint64_t id, Micros from);
    void scheduleAttempt(std::uint64_t id);
    void attemptEnded(std::uint64_t id, std::uint64_t epoch, Micros start, Micros dataEnd,
                      Micros end);
    void finish(std::uint64_t id, bool acknowledged);
    AirNode* findAddressee(const MacAddress& address, std::uint64_t exclude) const;
    // A frame on the air from `start` to `end`, for the interference it
    // adds at receivers of other frames.
    struct Burst {
        std::uint64_t node = 0;
        std::uint16_t channel = 0;
        Micros start = 0;
        Micros end = 0;
    };
    // Where and when a frame is on the air, for a draw.
    struct Span {
        std::uint16_t channel = 0;
        std::uint8_t rate = 0;
        bool shortPreamble = false;
        Micros start = 0;
        Micros end = 0;
    };
    // Draws whether `rx` decodes a frame of `bytes` from `tx` sent as `span`
    // says, from the SINR over the frame's time; fills `info`.
    // No value: not even heard (below sensitivity, radio off, other channel).
    std::optional<bool> draw(const AirNode& tx, const AirNode& rx, const Span& span,
                             std::size_t bytes, RxInfo& info);
    // Mean power (mW) that other frames on the air put into `rx` over
    // [start, end), `tx`'s own left out.
    double burstInterferenceMw(const AirNode& tx, const AirNode& rx, Micros start,
                               Micros end) const;
    void addBurst(Burst burst);
    Micros mediumFreeAt(std::uint16_t channel) const;
    void reserve(std::uint16_t channel, Micros until);
    double fadingDb(std::uint64_t a, std::uint64_t b) const;
    void record(const std::vector<std::uint8_t>& mpdu, Micros at, const AirNode& tx,
                std::uint16_t channel, std::uint8_t rate, bool shortPreamble);

    Clock& clock_;
    Rng& rng_;
    AirConfig config_;
    Micros start_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, NodeEntry> nodes_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, SignalScript> scripts_;
    std::map<std::pair<std::uint64_t, MacAddress>, std::uint16_t> lastSequence_;
    std::array<Micros, 15> busyUntil_{};
    std::deque<Burst> bursts_;  // in order of their end
    std::vector<Interferer> interferers_;
    std::unique_ptr<AirCapture> capture_;
    std::optional<Position> capturePoint_;
    std::uint64_t framesOnAir_ = 0;
    bool running_ = false;  // inside a callback scheduled with at()
    Micros runningDue_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace corvex::sim
