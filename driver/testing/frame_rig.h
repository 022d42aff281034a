// The driver with one simulated adapter whose radio the test scripts: the
// link it reports, the frames that arrive, and when transmissions finish.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/records_echo.h"
#include "driver/card.h"
#include "driver/testing/driver_rig.h"
#include "platform/clock/virtual_clock.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"

namespace corvex::driver::testing {

// A radio the test drives. Every answer goes through the clock, as the
// world's does.
class ScriptedRadio final : public sim::RadioPort {
  public:
    explicit ScriptedRadio(Clock& clock) : clock_(clock) {}

    void attach(sim::StationEvents* events) override { events_ = events; }
    void enable(const sim::StationConfig& config) override {
        config_ = config;
        enabled_ = true;
        if (link_.associated) {
            notifyLink();
        }
    }
    void disable() override { enabled_ = false; }
    sim::LinkState link() const override { return enabled_ ? link_ : sim::LinkState{}; }
    void transmit(const std::vector<std::uint8_t>& frame, std::uint32_t tag) override {
        sent.push_back(frame);
        if (holdTransmits) {
            held_.push_back(tag);
            return;
        }
        clock_.schedule(kAirUs, [this, tag] {
            if (events_ != nullptr) {
                events_->transmitDone(tag, true);
            }
        });
    }
    void startEcho(const sim::EchoRequest&) override {}
    std::vector<std::uint8_t> echoResults() const override {
        return std::vector<std::uint8_t>(EchoTestResult::kSize, 0);
    }

    // Associates with `bssid` (or drops the link with associated = false).
    void setLink(bool associated, const sim::MacAddress& bssid = {}, std::uint16_t txRate = 22) {
        link_.associated = associated;
        link_.bssid = bssid;
        link_.txRate = txRate;
        notifyLink();
    }
    // A frame from the air for this station.
    void deliver(std::vector<std::uint8_t> frame) {
        clock_.schedule(10, [this, frame = std::move(frame)] {
            if (events_ != nullptr) {
                events_->frameReceived(frame);
            }
        });
    }
    // Lets every held transmission finish.
    void releaseTransmits() {
        for (std::uint32_t tag : held_) {
            clock_.schedule(kAirUs, [this, tag] {
                if (events_ != nullptr) {
                    events_->transmitDone(tag, true);
                }
            });
        }
        held_.clear();
    }
    const sim::StationConfig& config() const { return config_; }

    bool holdTransmits = false;
    std::vector<std::vector<std::uint8_t>> sent;
    static constexpr Micros kAirUs = 200;

  private:
    void notifyLink() {
        clock_.schedule(10, [this] {
            if (events_ != nullptr && enabled_) {
                events_->linkChanged();
            }
        });
    }

    Clock& clock_;
    sim::StationEvents* events_ = nullptr;
    sim::LinkState link_;
    sim::StationConfig config_;
    bool enabled_ = false;
    std::vector<std::uint32_t> held_;
};

// One PC Card adapter at kIoBase, installed and started with the given
// keywords, on a scripted radio.
class FrameRig {
  public:
    static constexpr std::uint32_t kIoBase = 0x0300;

    explicit FrameRig(const std::vector<std::pair<std::string, RegValue>>& keywords = {});
    ~FrameRig();

    VirtualClock& clock() { return clock_; }
    ndishost::testing::NdisRig& ndis() { return *ndis_; }
    ndishost::NdisHost& host() { return ndis_->host(); }
    ScriptedRadio& radio() { return radio_; }
    sim::Adapter& adapter() { return *adapter_; }
    IoTap& tap() { return tap_; }
    ndishost::AdapterId id() const { return id_; }
    PCARD card() const;
    bool running();

    void run(Micros us) { ndis_->run(us); }
    // Media statuses indicated so far, oldest first.
    std::vector<NDIS_STATUS> media() const;
    // Frames the protocols received so far.
    std::vector<std::vector<std::uint8_t>> received() const;

  private:
    VirtualClock clock_;
    sim::Machine machine_{clock_};
    IoTap tap_{machine_};
    ScriptedRadio radio_{clock_};
    std::unique_ptr<sim::Adapter> adapter_;
    corvex::testing::TempDir dir_{"driver.", corvex::testing::TempDir::Place::TestRoot};
    std::unique_ptr<ndishost::testing::NdisRig> ndis_;
    ndishost::AdapterId id_ = 0;
};

// A packet built by hand, for calling the handlers directly.
struct HandPacket {
    explicit HandPacket(std::vector<std::vector<std::uint8_t>> pieces);
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<NDIS_BUFFER> buffers;
    NDIS_PACKET packet{};
};

}  // namespace corvex::driver::testing
