// The active mode setup dialog (dialog 180): the echo test's destination,
// packet count and size, retries, data rate, delay, success threshold and
// transmit type, kept in the program-wide active mode settings.
#pragma once

#include <array>
#include <string>

#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CActiveModeSetupDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 180;
    // Controls.
    static constexpr int kDestination = 1544;
    static constexpr int kContinuous = 1542;
    static constexpr int kSkylaneAp = 1556;
    static constexpr int kCountEdit = 1007;
    static constexpr int kCountSlider = 1090;
    static constexpr int kSizeEdit = 1091;
    static constexpr int kSizeSlider = 1092;
    static constexpr int kRetriesNone = 1546;
    static constexpr int kRetriesDefault = 1547;
    static constexpr int kRate500K = 1551;  // .. 1555 "11 Mbps", index 0..4
    static constexpr int kDelayEdit = 1538;
    static constexpr int kDelaySlider = 1541;
    static constexpr int kThresholdEdit = 1543;
    static constexpr int kThresholdSlider = 1545;
    static constexpr int kUnicast = 1533;
    static constexpr int kMulticast = 1534;
    static constexpr int kDefaults = 1539;
    static constexpr int kHelp = 57670;

    // The four number fields: edit ranges and slider ranges.
    enum Field { kCount = 0, kSize = 1, kDelay = 2, kThreshold = 3 };
    struct Range {
        int editLow, editHigh, sliderLow, sliderHigh;
        int edit, slider;  // control ids
    };
    static constexpr std::array<Range, 4> kRanges{{
        {1, 999, 1, 999, kCountEdit, kCountSlider},
        {1, 1450, 30, 1450, kSizeEdit, kSizeSlider},
        {1, 2048, 1, 2048, kDelayEdit, kDelaySlider},
        {0, 100, 0, 100, kThresholdEdit, kThresholdSlider},
    }};
    // The data rate index 0..4 in 500 kbit/s units.
    static constexpr std::array<std::uint16_t, 5> kRates{1, 2, 4, 11, 22};

    explicit CActiveModeSetupDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    // ---- The controls as the user left them --------------------------------------
    void setDestinationText(std::string text) { destination_ = std::move(text); }
    // An edit changed: its slider follows while the text is a number in the
    // slider's range.
    void setFieldText(Field field, std::string text);
    // A slider moved: all four slider positions go into the edits.
    void setSlider(Field field, int position);
    void setContinuous(bool on) { continuous_ = on; }
    // The access point check box: the destination is worked out again.
    void setSkylaneAp(bool on);
    void setRetries(int retries) { retries_ = retries != 0 ? 1 : 0; }
    void setRateIndex(int index);
    void setTxType(int type) { txType_ = type != 0 ? 1 : 0; }

    const std::string& destinationText() const { return destination_; }
    const std::string& fieldText(Field field) const { return texts_[field]; }
    int slider(Field field) const { return sliders_[field]; }
    bool continuous() const { return continuous_; }
    bool skylaneAp() const { return skylaneAp_; }
    bool skylaneApEnabled() const { return skylaneApEnabled_; }
    int retries() const { return retries_; }
    int rateIndex() const { return rateIndex_; }
    bool rateEnabled(int index) const { return rateEnabled_.at(static_cast<std::size_t>(index)); }
    int txType() const { return txType_; }
    int takeFocusRequest() { return std::exchange(focus_, 0); }

  private:
    // The destination by the mode, association and check box.
    std::string workedOutDestination() const;
    void readRecords();
    bool validate();

    CKestraApp& app_;
    std::string destination_;
    std::array<std::string, 4> texts_;
    std::array<int, 4> sliders_{};
    bool continuous_ = false;
    bool skylaneAp_ = true;
    bool skylaneApEnabled_ = true;
    int retries_ = 0;
    int rateIndex_ = 4;
    std::array<bool, 5> rateEnabled_{true, true, true, true, true};
    int txType_ = 0;
    int focus_ = 0;
};

}  // namespace corvex::kestra
