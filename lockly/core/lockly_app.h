// Lockly's program-wide state, shared by its windows: the adapter object and
// what the program knows of it, the records it read, the password lock, the
// key table state, the editions, and the card-event route.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "adapter/card/adapter_state.h"
#include "adapter/card/card_event_pump.h"
#include "adapter/card/my_card.h"
#include "contract/records.h"
#include "lockly/core/password_store.h"
#include "platform/desktop.h"
#include "platform/registry.h"

namespace corvex::lockly {

inline constexpr std::string_view kProgramVersion = "4.11.002";
inline constexpr std::string_view kInstanceName = "PreventSecondLocklyInstance";

// Help topics of the program's help file.
inline constexpr std::uint32_t kHelpMain = 1;
inline constexpr std::uint32_t kHelpChangePassword = 3;
inline constexpr std::uint32_t kHelpKeyEntry = 6;
// The command F1 sends to a window (the host's IDHELP).
inline constexpr int kHelpCommand = 9;

// ---- Editions ------------------------------------------------------------------------------

struct EditionTexts {
    std::string mainTitle;
    std::string aboutItem;
    std::string aboutTitle;
    std::string aboutName;
    std::string promptTitle;
    std::string promptLine;
    std::string changeTitle;
};
// Titles test 0x08 before 0x10; the plain edition's prompt is 0x08's.
EditionTexts editionTexts(std::uint32_t oemMode);

struct EditionArtwork {
    int banner;          // about box and adapter selection
    int passwordBanner;  // the password prompt
    int icon;
};
// Artwork tests 0x04, then 0x08, then 0x10.
EditionArtwork editionArtwork(std::uint32_t oemMode);

// ---- The driver-version gate -------------------------------------------------------------

enum class DriverGate {
    TooOld,    // below V2.15: the program ends
    OneKey,    // V2.15 to V2.59: key 1 only
    FourKeys,  // V2.60 and later, or a first character after '2'
};
// The version text as GetDriverVersion gives it ("2.60"), read no further
// than it is long.
DriverGate driverGate(std::string_view version);
// The text the gate starts from when the driver does not answer.
inline constexpr std::string_view kPresetDriverVersion = "V2.00";

// ---- The key table state -------------------------------------------------------------------

inline constexpr int kKeys = 4;
inline constexpr int kSize40 = 0;
inline constexpr int kSize128 = 1;
inline constexpr int kNotOffered = -1;

struct KeyTableState {
    bool set[kKeys] = {false, false, false, false};
    int size[kKeys] = {kSize40, kSize40, kSize40, kSize40};
    int transmitIndex = 0;
    bool fourKeyDriver = false;
    bool persistent = true;
    std::string pending[kKeys];
    bool refreshKeyLines = true;
    // The last read-back was refused for lack of privilege.
    bool readRefused = false;

    void wipePending();
};

// ---- The program -----------------------------------------------------------------------------

class CLocklyApp {
  public:
    CLocklyApp(desktop::Desktop& desktop, Registry& registry, MyCCard7300& card,
               HashCost cost = HashCost::interactive());
    ~CLocklyApp();
    CLocklyApp(const CLocklyApp&) = delete;
    CLocklyApp& operator=(const CLocklyApp&) = delete;

    desktop::Desktop& desktop;
    Registry& registry;
    desktop::Settings profile;  // "Software\Corvex\Lockly"
    MyCCard7300& card;
    PasswordStore passwords;
    Clock& clock() { return desktop.clock(); }

    // Settings read at start.
    std::uint32_t oemMode = 0;
    // The secret that guards the program, and whether the prompt was shown
    // (the change-password dialog checks the existing password against the
    // secret only then; otherwise it must be left empty).
    Secret secret;
    bool promptShown = false;

    AdapterState adapter;
    KeyTableState keys;
    CapsRecord caps;
    CfgX200 config;
    ApList apList;
    SsidList ssids;
    StatusRecord status;
    int radioState = 0;

    // Allows one key entry message from program start or the last OK.
    bool keyMessageAllowed = true;

    // The edition's texts and artwork files.
    EditionTexts texts() const { return editionTexts(oemMode); }
    std::string artworkFile(int id, std::string_view extension) const {
        return desktop.resourceFile(id, extension);
    }

    // Reads "OEMMode" and the secret.
    void readSettings();
    // GetConfiguration and GetRadioState.
    void readConfiguration();

    // ---- Card events ----------------------------------------------------------------
    void listenForCardEvents();
    void handleCardEvent(int event);
    // Ends the program as the removal of the open adapter does.
    std::function<void()> onAdapterRemoved;
    void startEventPump();
    void stopEventPump();

    // The warning box, beep first.
    void warn(std::string_view text) { desktop.warning(text); }
    void systemModalWarning(std::string_view text);

    // Ends the program: every window ends and the lock is released.
    void endProgram(int exitCode = 0);

  private:
    static void cardCallback(void* context, void* unused, int event, void* param);

    CardEventPump eventPump_;
};

}  // namespace corvex::lockly
