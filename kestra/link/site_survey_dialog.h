// The site survey window (dialog 171): samples the link every 250 ms and
// shows strength, quality (or noise), rating, link speed, channel and the
// access point, with three scrolling history graphs. In active mode the
// adapter runs an echo test (request RID 0xFF70, results RID 0xFF71) and
// the window shows its progress, losses, retries and a success graph. Its
// settings are edited in the active mode setup dialog (180).
//
// Plain behaviour: the texts are kept by control, the graphs' values are
// handed to the view sample by sample (sampleSerial counts them).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "adapter/session/session_rows.h"
#include "kestra/core/kestra_app.h"
#include "kestra/reports/status_dialog.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// What the three history graphs and the success graph get from one sample.
struct GraphSample {
    int strength = 0;
    int quality = 0;
    bool qualityInverted = false;  // noise in dBm display
    int rate = 0;
    std::optional<int> success;  // while an echo test is shown
};

class CSiteSurveyDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 171;
    static constexpr int kTimer = 64;
    static constexpr std::uint32_t kPeriodMs = 250;
    static constexpr int kAdapterGone = -2;
    // Controls: labels and painted values.
    static constexpr int kStrengthLabel = 1492;
    static constexpr int kQualityLabel = 1493;
    static constexpr int kStrengthMeter = 1494;
    static constexpr int kQualityMeter = 1495;
    static constexpr int kCompleteMeter = 1496;
    static constexpr int kStrengthGraph = 1497;
    static constexpr int kRatingLabel = 1498;
    static constexpr int kRatingValue = 1499;
    static constexpr int kQualityGraph = 1500;
    static constexpr int kApLabel = 1501;
    static constexpr int kApValue = 1502;
    static constexpr int kRateLabel = 1503;
    static constexpr int kRateValue = 1504;
    static constexpr int kRateGraph = 1505;
    static constexpr int kCompleteLabel = 1506;
    static constexpr int kChannelLabel = 1507;
    static constexpr int kChannelValue = 1508;
    static constexpr int kLostToTargetLabel = 1509;
    static constexpr int kLostToTargetValue = 1510;
    static constexpr int kLostToSourceLabel = 1511;
    static constexpr int kLostToSourceValue = 1512;
    static constexpr int kRetriesPercentLabel = 1513;
    static constexpr int kRetriesPercentValue = 1514;
    static constexpr int kSuccessGraph = 1515;
    static constexpr int kSuccessLabel = 1516;
    static constexpr int kRetriesTotalLabel = 1517;
    static constexpr int kRetriesTotalValue = 1518;
    static constexpr int kIpLabel = 1519;
    static constexpr int kIpValue = 1520;
    static constexpr int kSpareText = 1548;
    // Buttons.
    static constexpr int kStart = 1531;
    static constexpr int kSetup = 1532;
    static constexpr int kStop = 1543;
    static constexpr int kExport = 1549;
    static constexpr int kHelp = 57670;
    // The success graph's id once made.
    static constexpr int kSuccessGraphId = 100;

    // The access point text: 21 spaces with the name over its start; the
    // spaces set where the centred name stands.
    static constexpr std::size_t kApTextWidth = 21;

    explicit CSiteSurveyDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;

    // ---- What the view shows ------------------------------------------------------
    // The painted text of a control ("" when nothing is drawn).
    std::string text(int control) const;
    const MeterState& strengthMeter() const { return strength_; }
    const MeterState& qualityMeter() const { return quality_; }
    const MeterState& completeMeter() const { return complete_; }
    // Shown (and enabled) state of Start, Stop, Setup and control 1548.
    bool shown(int control) const;
    bool successGraphMade() const { return successGraphMade_; }
    int successThreshold() const { return threshold_; }
    // Counts the times the threshold was set (each clears the success graph).
    int thresholdSerial() const { return thresholdSerial_; }
    // The graphs' values of the latest sample; the serial counts samples.
    const GraphSample& graphs() const { return graphs_; }
    std::uint64_t sampleSerial() const { return serial_; }

    // ---- State -----------------------------------------------------------------------
    bool echoRunning() const { return echoRunning_; }
    bool activeShown() const { return activeShown_; }
    bool continuousCopy() const { return continuous_; }
    int percentComplete() const { return percentComplete_; }
    bool activeAvailable() const { return activeAvailable_; }
    const session::SessionLog& log() const { return log_; }

    // Runs the setup dialog; a test may replace it.
    std::function<void(CSiteSurveyDialog&)> runSetup;

  private:
    void sample();
    void display();
    void start();
    void stop();
    void setup();
    void close(int result);
    void sendStart();
    // The request from the corrected settings (written back).
    EchoTestRequest request(std::uint16_t control);
    bool writeRequest(const EchoTestRequest& request);
    void passiveButtons();
    void setCaption(bool active);
    void logRow();

    CKestraApp& app_;

    // Sample state.
    bool echoRunning_ = false;
    bool activeShown_ = false;
    bool justStarted_ = false;
    // A start found the link neither associated nor ad hoc: nothing was
    // written, and a continuous test tries again.
    bool startPending_ = false;
    bool continuous_ = false;
    int percentComplete_ = 0;
    std::uint64_t sampleCount_ = 0;
    bool live_ = false;
    bool adHoc_ = false;
    std::uint16_t rate_ = 0;
    std::string apText_;
    std::string ipLabel_;
    std::string ipValue_;
    EchoTestResult results_;
    EchoTestResult shownResults_;
    quality::LinkReading reading_;
    bool firstDisplay_ = true;
    bool signalQuality_ = false;
    bool activeAvailable_ = false;
    Statistics32 beaconStats_;
    Micros openedAt_ = 0;

    // What the view shows.
    std::map<int, std::string> texts_;
    std::map<int, bool> shown_;
    MeterState strength_;
    MeterState quality_;
    MeterState complete_;
    bool successGraphMade_ = false;
    int threshold_ = 0;
    int thresholdSerial_ = 0;
    GraphSample graphs_;
    std::uint64_t serial_ = 0;
    session::SessionLog log_;
};

// Why an echo test request could not be written, from the card's last error.
std::string echoWriteReason(int lastError);

// "Site S&urvey...": the checks before the window.
void siteSurveyCommand(CKestraApp& app, desktop::Window* owner);

}  // namespace corvex::kestra
