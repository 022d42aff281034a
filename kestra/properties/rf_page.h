// "RF Network" (page 166): transmit rate, authentication, modulation, radio
// headers, channel and transmit power, retries and fragmentation, WEP and
// mixed cells, with the rules that enable them by the adapter's
// capabilities, the network type and whether a WEP key is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestra/properties/channel_lists.h"
#include "kestra/properties/page_fields.h"

namespace corvex::kestra {

class CRM7300SystemParameters;

// The rate buttons: "Auto Rate Selection" (or "Auto (Recommended)") and the
// four fixed rates.
enum class RateChoice { kAuto, k1, k2, k5_5, k11 };

// The button of a stored rate set: Auto when the second entry is nonzero,
// else by the first entry with bit 7 ignored; nothing for any other rate.
std::optional<RateChoice> rateChoiceOf(const CfgX200& config);
// Auto writes {2, 4, 11, 22}, a fixed rate its one entry; the rest zero.
void writeRateChoice(CfgX200& config, RateChoice choice);

class CRM7300RFNetworkParameters : public ModelPage {
  public:
    static constexpr int kPageId = 166;
    // Controls.
    static constexpr int kRateAuto = 1200;  // the four fixed rates follow
    static constexpr int kOpen = 1205;
    static constexpr int kSharedKey = 1206;
    static constexpr int kCck = 1207;
    static constexpr int kMok = 1208;
    static constexpr int kShortHeaders = 1209;
    static constexpr int kChannel = 1210;
    static constexpr int kTransmitPower = 1211;
    static constexpr int kDataRetries = 1212;
    static constexpr int kDataRetriesSlider = 1213;
    static constexpr int kFragmentThreshold = 1214;
    static constexpr int kFragmentThresholdSlider = 1215;
    static constexpr int kEnableWep = 1216;
    static constexpr int kMixedCells = 1217;
    static constexpr int kKeyState = 1218;

    static constexpr const char* kWepCaption = "Enable WEP (Wired Equivalent Privacy)";
    static constexpr const char* kWepSlowRatesCaption = "Enable WEP (1 and 2 Mbps Only!)";
    static constexpr const char* kKeySetText = "The WEP Key Is Set";
    static constexpr const char* kKeyNotSetText = "The WEP Key Is Not Set!";

    // `system` is the sheet's System Parameters page, whose network type
    // the enabling rules follow.
    CRM7300RFNetworkParameters(CKestraApp& app, PropertiesModel& model,
                               const CRM7300SystemParameters& system);

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "RF Network"; }
    void onSetActive(bool first) override;
    bool onKillActive() override;
    void onOk() override;
    void onCommand(int id) override;

    // ---- The controls as the user left them --------------------------------------
    // A rate click; it applies the WEP rule of the chosen rate.
    void setRate(RateChoice choice);
    void setSharedKey(bool shared);
    void setModulation(std::uint16_t mod);
    void setShortHeaders(bool on);
    void setChannelIndex(std::size_t index);
    void setPowerIndex(std::size_t index);
    SliderField& dataRetries() { return dataRetries_; }
    SliderField& fragmentThreshold() { return fragmentThreshold_; }
    void setWep(bool on);
    void setMixedCells(bool on);

    std::optional<RateChoice> rate() const { return rate_; }
    // Open or Shared Key; nothing when the stored flags have neither.
    std::optional<bool> sharedKey() const { return shared_; }
    bool sharedKeyEnabled() const { return wep_; }
    std::optional<std::uint16_t> modulation() const { return modulation_; }
    bool cckEnabled() const;
    bool mokEnabled() const;
    bool shortHeaders() const { return shortHeaders_; }
    bool shortHeadersEnabled() const;
    const std::vector<ChannelEntry>& channels() const { return channels_; }
    std::optional<std::size_t> channelIndex() const { return channel_; }
    const std::vector<std::uint16_t>& powers() const { return powers_; }
    std::optional<std::size_t> powerIndex() const { return power_; }
    const SliderField& dataRetries() const { return dataRetries_; }
    const SliderField& fragmentThreshold() const { return fragmentThreshold_; }
    bool wep() const { return wep_; }
    bool wepEnabled() const;
    std::string wepCaption() const;
    bool mixedCells() const { return mixedCells_; }
    bool mixedCellsEnabled() const;
    std::string keyStateText() const { return model_.keySet ? kKeySetText : kKeyNotSetText; }

  private:
    // Unchecks and sets what the rules disable.
    void applyRules();
    bool hardware(std::uint16_t bit) const { return model_.caps.hasHardware(bit); }
    bool software(std::uint16_t bit) const { return model_.caps.hasSoftware(bit); }
    void selectPower(std::uint16_t milliwatts);

    const CRM7300SystemParameters& system_;
    std::optional<RateChoice> rate_;
    // Set on opening with Auto and no WEP at automatic rates, until a rate
    // is clicked.
    bool wepHeldByOpening_ = false;
    std::optional<bool> shared_;
    std::optional<std::uint16_t> modulation_;
    bool shortHeaders_ = false;
    std::vector<ChannelEntry> channels_;
    std::optional<std::size_t> channel_;
    std::vector<std::uint16_t> powers_;
    std::optional<std::size_t> power_;
    SliderField dataRetries_{1, 128, 128};
    SliderField fragmentThreshold_{256, 2312, 2312};
    bool wep_ = false;
    bool mixedCells_ = false;
};

}  // namespace corvex::kestra
