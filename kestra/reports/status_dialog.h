// The status report window (dialog 167): a two-column report of the adapter's
// identity, configuration and association, two signal meters and a rating
// box, refreshed on timer 64 until the user closes it or the adapter goes
// away (result -2).
//
// Plain behaviour: the view shows the texts and meters it holds. The label
// column, the meter labels and the rating label are written only when they
// change; the value column, the spacer and the rating box on every refresh.
#pragma once

#include <cstdint>
#include <string>

#include "adapter/quality/link_quality.h"
#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// What a signal meter is set to; the view hands it to its CLevelBarCtrl.
struct MeterState {
    int lower = 0;
    int upper = 100;
    int position = 0;
    int dbmMagnitude = 0;
    bool dbmMode = false;
    bool hasValue = false;
    std::uint32_t startColor = 0x0000FF;  // 0x00BBGGRR
    std::uint32_t endColor = 0xFF0000;
    std::uint32_t backgroundColor = 0xC0C0C0;
    std::uint32_t textColor = 0xFFFFFF;
    bool showText = false;
    bool hidden = true;
    bool operator==(const MeterState&) const = default;
};

// A report's meter before its first reading: 0 to 100, its text white on
// black, its bar from `startColor` to `endColor`.
MeterState reportMeter(std::uint32_t startColor, std::uint32_t endColor, bool hidden);
// Shows a reading of the link quality scale on `meter`.
void feedMeter(MeterState& meter, const quality::MeterFeed& feed);

class CStatusDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 167;
    static constexpr int kTimer = 64;
    // Controls.
    static constexpr int kLabels = 1469;
    static constexpr int kValues = 1470;
    static constexpr int kMeterLabels = 1471;
    static constexpr int kSpacer = 1472;
    static constexpr int kRatingLabel = 1473;
    static constexpr int kRatingBox = 1474;
    static constexpr int kUpperMeter = 1475;
    static constexpr int kLowerMeter = 1476;
    static constexpr int kHelp = 9;
    // The window's own result when the adapter went away.
    static constexpr int kAdapterGone = -2;
    // Auxiliary memory holding the boot block's version.
    static constexpr std::uint32_t kBootBlockAddress = 0x700;

    explicit CStatusDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;

    // ---- What the view shows ------------------------------------------------------
    const std::string& labels() const { return labels_; }
    const std::string& values() const { return values_; }
    const std::string& meterLabels() const { return meterLabels_; }
    const std::string& spacer() const { return spacer_; }
    const std::string& ratingLabel() const { return ratingLabel_; }
    const std::string& ratingText() const { return ratingText_; }
    const MeterState& upperMeter() const { return upper_; }
    const MeterState& lowerMeter() const { return lower_; }
    // How often each part was written (the view rewrites a control when its
    // count moved), and how often the rating box was painted.
    int labelWrites() const { return labelWrites_; }
    int valueWrites() const { return valueWrites_; }
    int meterLabelWrites() const { return meterLabelWrites_; }
    int ratingLabelWrites() const { return ratingLabelWrites_; }
    int ratingPaints() const { return ratingPaints_; }

  private:
    void refresh();
    // The Status line; sets the association flag and the counters.
    std::string associationState(std::uint16_t mode);
    // One of the three access point lines by the access point rule.
    std::string apLine(std::uint16_t mode, const std::string& value, std::string& saved) const;
    void close(int result);

    CKestraApp& app_;
    Statistics32 previousStats_;

    int notAssociatedCount_ = 0;
    std::uint16_t lastMode_ = 0;
    std::string savedApName_;
    std::string savedApIp_;
    std::string savedApMac_;
    int dataRateIndex_ = 0;
    bool firstRefresh_ = false;
    bool associated_ = false;

    std::string labels_;
    std::string values_;
    std::string meterLabels_;
    std::string spacer_;
    std::string ratingLabel_;
    std::string ratingText_;
    MeterState upper_;
    MeterState lower_;
    int labelWrites_ = 0;
    int valueWrites_ = 0;
    int meterLabelWrites_ = 0;
    int ratingLabelWrites_ = 0;
    int ratingPaints_ = 0;
};

}  // namespace corvex::kestra
