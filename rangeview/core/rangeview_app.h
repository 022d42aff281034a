// RangeView's program-wide state: the adapter object and what the program
// knows of it, the link quality scale and the sampler over it, the chart
// history, the settings, and the optional sample log. It runs the start-up,
// answers card events with their messages, and writes the settings back at
// exit. One CRangeViewApp exists per run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "adapter/card/adapter_state.h"
#include "adapter/card/card_event_pump.h"
#include "adapter/card/my_card.h"
#include "adapter/quality/link_quality.h"
#include "platform/desktop.h"
#include "platform/registry.h"
#include "rangeview/core/link_sampler.h"
#include "rangeview/core/meter_paint.h"
#include "rangeview/core/meter_settings.h"
#include "rangeview/core/sample_log.h"

namespace corvex::rangeview {

inline constexpr std::string_view kProgramVersion = "4.11.002";
inline constexpr std::string_view kInstanceName = "PreventSecondRangeViewInstance";
inline constexpr std::string_view kMaxPowerSaveMessage =
    "Maximum Power Save Mode Will Be Temporarily Disabled\nWhile You Are Running This "
    "Application";

// Start-up waits and retries.
inline constexpr std::uint32_t kNtSettleMs = 1000;
inline constexpr std::uint32_t kPowerSaveNoticeMs = 100;
inline constexpr int kConfigurationTries = 20;
inline constexpr std::uint32_t kConfigurationRetryMs = 100;

class CRangeViewApp {
  public:
    CRangeViewApp(desktop::Desktop& desktop, Registry& registry, MyCCard7300& card,
                  quality::LinkQualityScale& scale);
    ~CRangeViewApp();
    CRangeViewApp(const CRangeViewApp&) = delete;
    CRangeViewApp& operator=(const CRangeViewApp&) = delete;

    desktop::Desktop& desktop;
    Registry& registry;
    desktop::Settings profile;  // "Software\Corvex\RangeView"
    MyCCard7300& card;
    quality::LinkQualityScale& scale;
    Clock& clock() { return desktop.clock(); }

    AdapterState adapter;
    MeterSettings settings;
    LinkSampler sampler;
    ChartHistory history;
    // The configuration read at start-up.
    CfgX200 config;
    bool configRead = false;
    // Set by `--log FILE`.
    SampleLog* log = nullptr;
    // Where problems that have no window go (stderr in the program).
    std::function<void(std::string_view)> reportError;

    // The whole run: start-up, the meter window until it closes, exit.
    // Returns the program's exit status.
    int run();

    // Start-up, reading the adapter that is present: the power-save notice,
    // the statistics baseline and the configuration with its retries.
    void readAdapter();
    // Writes one sample to the log, when there is one.
    void logSample();

    // Card events: insertion and removal messages.
    void cardEvent(int event);
    void listenForCardEvents();
    void startEventPump();
    void stopEventPump();

    // The exit routine: writes the settings (once), reporting any value that
    // could not be written, and releases the single-instance lock.
    void exitInstance();
    bool settingsWritten() const { return exited_; }

  private:
    static void cardCallback(void* context, void* unused, int event, void* param);

    bool exited_ = false;
    CardEventPump eventPump_;
};

}  // namespace corvex::rangeview
