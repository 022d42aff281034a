// "Advanced (Infrastructure)" (page 127) and "Advanced (Ad Hoc)" (page 130):
// the receive and transmit antennas, RTS threshold and retry limit, and
// either the four specified access points or the ad hoc beacon period and
// wake duration. The sheet shows the one of the System page's network type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kestra/properties/page_fields.h"

namespace corvex::kestra {

// An access point typed as text: its hexadecimal digits (any other
// characters ignored), at least twelve, the first twelve making the address.
// Fewer digits, all zero and all FF are not valid; an odd first byte is a
// multicast address. Either gives the message to show.
inline constexpr const char* kInvalidMacMessage = "Please Specify A Valid MAC Address";
inline constexpr const char* kMulticastMacMessage = "You can't specify a Multicast MAC Address";
std::variant<MacAddress, std::string> readAccessPoint(std::string_view text);

// What both advanced pages have.
class CRM7300AdvancedParameters : public ModelPage {
  public:
    // Controls; the transmit antenna's buttons are kReceive* + 3.
    static constexpr int kReceiveDiversity = 1300;
    static constexpr int kReceiveRight = 1301;
    static constexpr int kReceiveLeft = 1302;
    static constexpr int kTransmitDiversity = 1303;
    static constexpr int kTransmitRight = 1304;
    static constexpr int kTransmitLeft = 1305;
    static constexpr int kRtsThreshold = 1306;
    static constexpr int kRtsThresholdSlider = 1307;
    static constexpr int kRtsRetryLimit = 1308;
    static constexpr int kRtsRetryLimitSlider = 1309;

    using ModelPage::ModelPage;

    void onSetActive(bool first) override;
    bool onKillActive() override;
    void onOk() override;
    void onCommand(int id) override;

    // antenna::kDiversity, kRightOnly or kLeftOnly.
    void setReceiveAntenna(std::uint8_t choice) { receive_ = choice; }
    void setTransmitAntenna(std::uint8_t choice) { transmit_ = choice; }
    SliderField& rtsThreshold() { return rtsThreshold_; }
    SliderField& rtsRetryLimit() { return rtsRetryLimit_; }

    std::uint8_t receiveAntenna() const { return receive_; }
    std::uint8_t transmitAntenna() const { return transmit_; }
    const SliderField& rtsThreshold() const { return rtsThreshold_; }
    const SliderField& rtsRetryLimit() const { return rtsRetryLimit_; }

  protected:
    // The page's own controls.
    virtual void fill(const ConfigSet& set) = 0;
    virtual bool check() = 0;
    virtual void write(ConfigSet& set) = 0;
    virtual void defaults() = 0;

  private:
    // A stored 0 shows Diversity on a PC Card, Right Antenna Only on a PCI
    // or ISA adapter.
    std::uint8_t shown(std::uint8_t stored) const;
    std::uint8_t defaultAntenna() const;

    std::uint8_t receive_ = antenna::kDiversity;
    std::uint8_t transmit_ = antenna::kDiversity;
    SliderField rtsThreshold_{0, 2312, 2312};
    SliderField rtsRetryLimit_{1, 128, 128};
};

class CRM7300AdvancedInfrastructureParameters : public CRM7300AdvancedParameters {
  public:
    static constexpr int kPageId = 127;
    static constexpr int kAccessPoint1 = 1310;  // 2 to 4 follow
    static constexpr std::size_t kAccessPointLength = 18;

    using CRM7300AdvancedParameters::CRM7300AdvancedParameters;

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Advanced (Infrastructure)"; }

    // Edits keep at most 18 characters.
    void setAccessPoint(std::size_t index, std::string text);
    const std::string& accessPoint(std::size_t index) const { return aps_.at(index); }

  protected:
    void fill(const ConfigSet& set) override;
    bool check() override;
    void write(ConfigSet& set) override;
    void defaults() override;

  private:
    std::array<std::string, ApList::kEntries> aps_;
};

class CRM7300AdvancedAdHocParameters : public CRM7300AdvancedParameters {
  public:
    static constexpr int kPageId = 130;
    static constexpr int kBeaconPeriod = 1320;
    static constexpr int kBeaconPeriodSlider = 1321;
    static constexpr int kWakeDuration = 1322;
    static constexpr int kWakeDurationSlider = 1323;
    // The hop dwell period written after "&Defaults" (else 0).
    static constexpr std::uint16_t kDefaultHopDwell = 200;

    using CRM7300AdvancedParameters::CRM7300AdvancedParameters;

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Advanced (Ad Hoc)"; }

    SliderField& beaconPeriod() { return beaconPeriod_; }
    SliderField& wakeDuration() { return wakeDuration_; }
    const SliderField& beaconPeriod() const { return beaconPeriod_; }
    const SliderField& wakeDuration() const { return wakeDuration_; }

  protected:
    void fill(const ConfigSet& set) override;
    bool check() override;
    void write(ConfigSet& set) override;
    void defaults() override;

  private:
    SliderField beaconPeriod_{20, 976, 976};
    SliderField wakeDuration_{5, 60, 60};
    std::uint16_t hopDwell_ = 0;
};

}  // namespace corvex::kestra
