// The client utility's program-wide state, shared by its windows: the adapter
// object and what the program knows of the adapter, the current records, the
// link quality scale, the settings, and the flags the windows consult. One
// CKestraApp exists per run; every window is handed it.
//
// It also owns the things that outlive any one window: the card-event route
// from the access library's callback to whoever listens (the main window),
// the pump that collects card events on the user-interface thread, and the
// exit routine that writes the settings back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/card/adapter_state.h"
#include "adapter/card/card_event_pump.h"
#include "adapter/card/my_card.h"
#include "adapter/quality/link_quality.h"
#include "contract/records.h"
#include "kestra/core/kestra_settings.h"
#include "platform/desktop.h"
#include "platform/registry.h"

namespace corvex::kestra {

// The program's version text, shown by About.
inline constexpr std::string_view kProgramVersion = "4.11.002";

// The single-instance lock.
inline constexpr std::string_view kInstanceName = "PreventSecondKestraInstance";

// The machine-wide key another program reads to find the client utility.
inline constexpr std::string_view kWepStateKey = "Software\\Corvex\\WEPState";
inline constexpr std::string_view kDiagnosticsAppValue = "Diagnostics App";

// Help contexts: 0x20000 + the dialog's resource number.
constexpr std::uint32_t helpContext(int dialogId) {
    return 0x20000u + static_cast<std::uint32_t>(dialogId);
}

// The driver version gate: passes when the first character is above '2', or
// it is '2' and the third and fourth characters read as a decimal number
// above 14 ("2.15" and "3.0" pass, "2.9" and "2." fail).
bool driverVersionPasses(std::string_view version);

// The home network key's text: its first five key bytes as two upper-case
// hexadecimal digits each.
std::string homeKeyText(const WepKeyRecord& entry);

// How a call of the card went: its result and the card's last error.
bool succeeded(const CCard& card, int result);

class CKestraApp {
  public:
    // `programPath` is the running program's file; `commandLine` the
    // optional firmware image named on the command line (empty: none).
    CKestraApp(desktop::Desktop& desktop, Registry& registry, MyCCard7300& card,
               quality::LinkQualityScale& scale, std::string programPath = {},
               std::string commandLine = {});
    ~CKestraApp();
    CKestraApp(const CKestraApp&) = delete;
    CKestraApp& operator=(const CKestraApp&) = delete;

    // ---- Services -------------------------------------------------------------------
    desktop::Desktop& desktop;
    Registry& registry;
    desktop::Settings profile;  // "Software\Corvex\Kestra"
    MyCCard7300& card;
    quality::LinkQualityScale& scale;
    Clock& clock() { return desktop.clock(); }

    // ---- State ----------------------------------------------------------------------
    AdapterState adapter;
    KestraSettings settings;
    const std::string programPath;
    const std::string commandLine;

    // The current record set: last read from (or written to) the adapter.
    CfgX200 config;
    ApList apList;
    SsidList ssids;
    StatusRecord status;
    CapsRecord caps;
    Statistics32 stats;
    // The configuration above came from the adapter (a GetConfiguration
    // succeeded), so it may be given back.
    bool configRead = false;

    // The stored profiles: the enterprise and home sets as last saved (or
    // loaded at start-up from the user's keys). A set not loaded is seeded
    // from the current configuration before it is used, never applied as
    // it stands (all zero, it would give the adapter channel 0).
    ConfigSet enterpriseStored;
    ConfigSet homeStored;
    bool enterpriseStoredLoaded = false;
    bool homeStoredLoaded = false;

    bool maxPowerSave = false;
    std::string homeKey;  // ten hexadecimal digits, or empty
    bool homeKeyFound = false;
    // Set while a program window (the firmware progress) stands for a
    // message, so that card events show no second box.
    bool messageFlag = false;
    bool firmwareLoading = false;
    // Set by the site survey when it opens and again when it closes (the
    // statistics window shares it): its 250 ms timer is running.
    int refreshRunning = 0;
    // Read by the status report, kept for the program's life.
    std::string bootBlockVersion;
    // The dump windows' "Use Small Font" box, shared by all of them and kept
    // for the program's run.
    bool smallDumpFont = false;
    // The firmware patcher's progress window, kept until the next patch or
    // the end of the program (the window stays open after the patch).
    std::shared_ptr<desktop::Dialog> patchProgress;

    // ---- Seams for the windows of later commands ------------------------------------
    // Loads the stored enterprise and home profiles at start-up, after the
    // configuration and capabilities were read.
    std::function<void(CKestraApp&)> loadStoredProfiles;
    // Loads a firmware image into the adapter (the command line's, or the
    // one chosen by "&Load New Firmware"); empty while that command is not
    // part of the program.
    std::function<void(const std::string& path)> loadFirmware;
    // Ends what a window started outside the program (the linktest's ping)
    // when the program ends; the window sets it while it is open.
    std::function<void()> endChildPrograms;
    // Hears the firmware load's progress events (card event 2).
    std::function<void(const FlashProgress& progress)> onFlashProgress;

    // ---- Adapter reads shared by start-up and the windows ----------------------------
    // Clears the signal-strength table and reads it again (RID 0xFF04, 514
    // bytes); nothing when the read fails.
    std::optional<SignalStrengthTable> readSignalTable();
    // Up to five reads of the key table (0xFF15, then 0xFF16) for the home
    // network key: an entry with key index 4 and a key set.
    void readHomeKey();
    // GetConfiguration into the current set; true on success.
    bool readConfiguration();
    // GetRadioState; the scale's radio-off flag follows a successful read.
    // Nothing when the read failed.
    std::optional<bool> readRadioOn();

    // ---- Messages --------------------------------------------------------------------
    // The warning box, beep first.
    void warn(std::string_view text) { desktop.warning(text); }
    // The card-event box: system-modal, one at a time, skipped while the
    // message flag is set.
    void cardEventMessage(std::string_view text);

    // ---- Card events -----------------------------------------------------------------
    // Start-up, card events: registers the program's callback with the card, the
    // card itself as context.
    void listenForCardEvents();
    // Who hears card events (the main window, while it is open).
    std::function<void(int event, void* param)> onCardEvent;
    // Collects card events from the library while running: whenever the
    // library's event socket has something to read, and on the program's
    // clock only while there is no such socket (the driver host is away and
    // the library tries to subscribe again).
    void startEventPump();
    void stopEventPump();
    // While the library runs a long call that reports as it goes (a firmware
    // load), no event handler may enter the library again: the pump stops,
    // and insertion and removal events that arrive are kept (flash progress
    // still goes straight through). Releasing restarts the pump if it ran
    // and delivers the kept events in order.
    void holdCardEvents();
    void releaseCardEvents();
    bool holdingCardEvents() const { return holding_; }

    // ---- Start and end ---------------------------------------------------------------
    // Start-up, diagnostics entry: names this program in the machine-wide WEPState key
    // when that key exists and the machine hive lets this user write it.
    void publishDiagnosticsApp();
    // The exit routine: writes the settings back (once) and releases the
    // single-instance lock.
    void exitInstance();
    // The exit routine and the end of the program: every window ends.
    void endProgram(int exitCode = 0);
    // Ends the program without the exit routine, as a failed driver version
    // gate does.
    void abandon(int exitCode = 0);
    bool settingsWritten() const { return settingsWritten_; }

  private:
    static void cardCallback(void* context, void* unused, int event, void* param);

    struct HeldEvent {
        int event = 0;
        std::uint32_t adapter = 0;
    };
    bool holding_ = false;
    bool pumpWasRunning_ = false;
    std::vector<HeldEvent> held_;

    bool settingsWritten_ = false;
    bool exited_ = false;
    CardEventPump eventPump_;
};

}  // namespace corvex::kestra
