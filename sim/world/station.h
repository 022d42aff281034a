// The radio of one simulated adapter, as its MAC firmware runs it: scanning
// with probe requests, choosing a cell by SSID list, specified access points,
// WEP policy and rates, authenticating (open system or shared key) and
// associating, or joining and starting ad hoc cells; watching beacons and
// giving up the link when they stop; roaming to a clearly stronger access
// point (leaving the old cell before joining the new one); sending and
// receiving data with WEP, rate selection and retries; counting statistics;
// answering echo requests, and running the echo test of the site survey
// (EchoTest, over the station's link).
//
// The station's code is divided by subject:
//   station.cpp         construction, enable, disable, leaving a cell
//   station_scan.cpp    scanning and choosing a cell
//   station_join.cpp    joining an access point, beacons, roaming
//   station_frames.cpp  frames in and out, data with WEP and retries
//   station_link.cpp    rates, the cell's partner, the link state
//   echo_test.cpp       the echo test (class EchoTest, owned by the station)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/radio.h"
#include "sim/world/air.h"
#include "sim/world/echo.h"
#include "sim/world/echo_test.h"
#include "sim/world/frames.h"
#include "sim/world/rate_control.h"
#include "sim/world/world_setup.h"

namespace corvex::sim {

class RadioWorld;
struct IbssCell;

class Station final : public AirNode, public RadioPort, private EchoTest::Link {
  public:
    // Timings and limits of the MAC firmware.
    static constexpr Micros kEnableDelayUs = 2'000;  // enable to first probe
    static constexpr Micros kScanDwellUs = 20'000;   // listening per channel
    static constexpr Micros kAuthTimeoutUs = 100'000;
    static constexpr Micros kAssocTimeoutUs = 100'000;
    static constexpr Micros kRescanIntervalUs = 1'000'000;  // nothing found: scan again
    static constexpr Micros kRelinkDelayUs = 50'000;        // link lost: scan after
    static constexpr unsigned kBeaconLossLimit = 8;         // missed beacons in a row
    static constexpr Micros kRoamCheckUs = 1'000'000;
    static constexpr double kRoamThresholdDbm = -75.0;  // look for better below this
    static constexpr double kRoamHysteresisDb = 8.0;    // ... that is this much stronger
    static constexpr unsigned kDefaultRetryLimit = 7;
    static constexpr unsigned kManagementRetryLimit = 4;
    static constexpr Micros kNoLinkTxUs = 200;  // a frame with no cell fails after
    static constexpr std::size_t kMaxEthernetFrame = 1514;
    static constexpr std::uint16_t kDefaultChannelMask = 0x0FFE;  // channels 1..11

    Station(RadioWorld& world, StationSetup setup);
    ~Station() override;

    const StationSetup& setup() const { return setup_; }
    void moveTo(Position p) { setup_.position = p; }
    bool linked() const { return state_ == State::associated || state_ == State::ibss; }
    bool enabled() const { return enabled_; }
    const StationConfig& config() const { return config_; }

    // RadioPort
    void attach(StationEvents* events) override { events_ = events; }
    void enable(const StationConfig& config) override;
    void disable() override;
    LinkState link() const override;
    void transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) override;
    void startEcho(const EchoRequest& request) override;
    std::vector<std::uint8_t> echoResults() const override { return echo_.resultImage(); }

    // AirNode
    const std::string& nodeName() const override { return setup_.name; }
    MacAddress nodeAddress() const override { return config_.address; }
    Position nodePosition() const override { return setup_.position; }
    double txPowerDbm() const override;
    bool radioOn() const override { return enabled_; }
    std::uint16_t tunedChannel() const override { return tuned_; }
    void onFrame(const dot11::Frame& frame, const RxInfo& rx) override;
    void onFrameError(const RxInfo&) override { count(Statistics32::kRxMacCrcErrors); }
    void onDuplicate() override { count(Statistics32::kRxDuplicates); }
    void onAckSent() override { count(Statistics32::kTxAck); }
    void onBeaconSent() override { count(Statistics32::kTxBeacons); }

  private:
    enum class State { off, waiting, scanning, joining, associated, ibss };

    // A cell heard while scanning (or known from the last one).
    struct Candidate {
        MacAddress bssid{};
        std::string ssid;
        std::uint16_t channel = 1;
        std::uint16_t capability = 0;
        std::vector<std::uint8_t> rates;
        std::uint16_t beaconPeriodKus = 100;
        std::uint16_t dtimPeriod = 1;  // 0: no beacon heard yet
        double signalDbm = -200.0;
        std::optional<dot11::MakerInfo> maker;
    };

    void setState(State s);
    void after(Micros delay, std::function<void()> fn);  // dropped at the next state change
    void notifyLink();
    void count(std::uint16_t offset, std::uint32_t amount = 1);
    void count(Statistics32::U32 counter, std::uint32_t amount = 1) {
        count(static_cast<std::uint16_t>(counter.offset), amount);
    }
    void leave();
    void failPendingTransmits();

    void startScan();
    void scanStep();
    void finishScan();
    void finishAdhocScan();
    void noteCandidate(const dot11::Frame& f, const RxInfo& rx);
    bool acceptable(const Candidate& c, bool countMismatches);
    void join(const Candidate& c);
    void nextCandidate();
    void sendAuth(std::uint16_t alg, std::uint16_t seq, const std::vector<std::uint8_t>* challenge);
    void sendAssociation();
    void onAuthentication(const dot11::Frame& f);
    void onAssociationResponse(const dot11::Frame& f);
    void becomeAssociated(const std::optional<dot11::MakerInfo>& maker);
    void monitorTick();
    void considerRoaming();
    void linkLost(const std::string& reason);

    void sendManagement(std::uint8_t subtype, const MacAddress& to, const MacAddress& bssid,
                        std::vector<std::uint8_t> body, std::uint16_t channel,
                        bool isProtected = false);
    // Sends an Ethernet frame into the cell; `done` gets the outcome.
    bool sendData(const std::vector<std::uint8_t>& ethernet, std::optional<std::uint32_t> tag,
                  std::uint8_t rateOverride, std::optional<unsigned> retries,
                  std::function<void(const TxOutcome&)> done);
    void onData(const dot11::Frame& f);

    // EchoTest::Link
    const std::string& echoName() const override { return setup_.name; }
    MacAddress echoAddress() const override { return config_.address; }
    bool echoLinked() const override { return linked(); }
    bool echoAdhoc() const override { return state_ == State::ibss; }
    LinkState echoLinkState() const override { return link(); }
    bool echoSend(const std::vector<std::uint8_t>& frame, std::uint8_t rate,
                  std::optional<unsigned> retries,
                  std::function<void(const TxOutcome&)> done) override {
        return sendData(frame, std::nullopt, rate, retries, std::move(done));
    }

    // The rates the configuration allows (every rate when it names none).
    const std::vector<std::uint8_t>& allowedRates() const { return allowed_; }
    // The allowed rates the cell also supports, or the allowed rates when
    // they share none (`shared` tells which).
    const std::vector<std::uint8_t>& usableRates(bool* shared = nullptr) const;
    // The rate adaptation towards the station a unicast frame goes to on the
    // air (the access point, or an ad hoc peer), started with the usable
    // rates.
    RateControl& rateControl(const MacAddress& receiver) const;
    // Who receives a frame for `destination` on the air: the access point in
    // a cell with one; none for group frames of ad hoc cells.
    std::optional<MacAddress> airReceiver(const MacAddress& destination) const;
    std::uint8_t rateTowards(const MacAddress& destination) const;
    AirNode* cellPartner() const;  // the access point, or the strongest peer
    double linkSignalDbm() const;
    unsigned retryLimit() const;

    RadioWorld& world_;
    StationSetup setup_;
    StationEvents* events_ = nullptr;
    StationConfig config_;
    std::vector<std::uint8_t> allowed_;
    // Rate choice is asked for every frame sent or counted; its inputs, the
    // rates of configuration and cell and the link's signal-to-noise ratio,
    // seldom change, so the last answers are kept with what they came from.
    struct RateChoice {
        bool valid = false;  // cleared when the configuration changes
        std::vector<std::uint8_t> cellRates;
        std::vector<std::uint8_t> usable;
        bool shared = false;
    };
    mutable RateChoice rateChoice_;
    // Rate adaptation per receiver, begun anew with each cell and whenever
    // the usable rates change; the epoch tells outcomes of frames sent
    // before from those that count.
    mutable std::map<MacAddress, RateControl> rateControls_;
    mutable std::vector<std::uint8_t> rateControlRates_;
    mutable std::uint64_t rateEpoch_ = 0;
    void forgetRates() const {
        rateControls_.clear();
        ++rateEpoch_;
    }
    bool enabled_ = false;
    State state_ = State::off;
    std::uint64_t generation_ = 0;
    std::uint16_t tuned_ = 1;

    std::vector<std::uint16_t> scanChannels_;
    std::size_t scanIndex_ = 0;
    std::vector<Candidate> candidates_;
    std::vector<Candidate> joinList_;
    std::size_t joinIndex_ = 0;
    Candidate cell_;
    std::optional<dot11::MakerInfo> cellMaker_;
    bool beaconSeen_ = false;
    unsigned missedBeacons_ = 0;
    Micros lastRoamCheck_ = 0;

    std::uint32_t ivCounter_ = 0;
    std::uint64_t nextSendId_ = 1;
    std::map<std::uint64_t, std::uint32_t> pendingTags_;  // send id -> adapter tag

    EchoTest echo_{world_, *this};
    echo::Reflector reflector_;
};

}  // namespace corvex::sim
