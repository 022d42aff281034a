/*
 * Drives the main window: it builds the menus from the command tables, opens the window, checks
 * and reads the adapter, and then rebuilds the status line on each main-timer tick. onOpen hands
 * app_ the card-event, firmware-load and flash-progress callbacks before starting the event pump;
 * onClose and the destructor clear them, so app_ stops calling into this dialog once it is gone.
 * Menu commands arrive through onCommand and card events through cardEvent, and each ends by
 * asking for a repaint. The timer period depends on slow_, afterFirmware_ and period_. After every
 * pause or modal dialog, window() is checked again, and opening stops if it is null.
 */
#include "kestra/app/main_dialog.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "adapter/card/driver_key.h"
#include "adapter/card/select_adapter.h"
#include "kestra/app/property_sheet.h"
#include "kestra/diagnostics/diagnostics_commands.h"
#include "kestra/link/linktest_dialog.h"
#include "kestra/link/site_survey_dialog.h"
#include "kestra/options/about_dialog.h"
#include "kestra/options/preferences_dialog.h"
#include "kestra/reports/statistics_dialog.h"
#include "kestra/reports/status_dialog.h"

namespace corvex::kestra {

namespace {

// Reading the adapter: tries and the pause between them.
constexpr int kRadioStateTries = 3;
constexpr int kStatusTries = 3;
// The same 50 ms gap separates both the radio-state reads and the status reads in statusLine.
constexpr std::uint32_t kStatusTryGapMs = 50;
// retry sleeps only between tries, so 20 tries wait at most 19 gaps, which is 1.9 s on top of the
// reads themselves.
constexpr int kConfigurationTries = 20;
constexpr std::uint32_t kConfigurationTryGapMs = 100;
// Pauses of the opening.
constexpr std::uint32_t kNtAdapterSettleMs = 1000;
// The pause in onOpen after the power-save warning is shown.
constexpr std::uint32_t kMaxPowerSaveWaitMs = 100;
// The pause between handing the configuration back after a command-line firmware load and turning
// the radio on.
constexpr std::uint32_t kAfterCommandLineLoadMs = 50;

// A window rectangle value below this means "never placed": centre instead.
constexpr std::int32_t kPlacedFrom = 2;

// Shown by onOpen when app_.maxPowerSave is set.
constexpr std::string_view kMaxPowerSaveMessage =
    "Maximum Power Save Mode Will Be Temporarily Disabled\n"
    "While You Are Running This Application\n"
    "Any Changes Made Will Require Restarting Your PC!";

// The commands whose windows this program has; the others stay disabled.
constexpr std::array<int, 12> kAvailableCommands{
    cmd::kLoadFirmware, cmd::kRadioOn, cmd::kRadioOff, cmd::kEditProperties,
    cmd::kStatistics,   cmd::kStatus,  cmd::kLinktest, cmd::kSiteSurvey,
    cmd::kPreferences,  cmd::kAbout,   cmd::kExit,     cmd::kHelpContents};

// The diagnostics items and what each carries out.
constexpr std::array<std::pair<int, DiagnosticsItem>, 13> kDiagnosticsCommands{{
    {cmd::kDebug, DiagnosticsItem::Debug},
    {cmd::kCoreDump, DiagnosticsItem::CoreDump},
    {cmd::kDriverCoreDump, DiagnosticsItem::DriverCoreDump},
    {cmd::kBeaconsPerFrequency, DiagnosticsItem::BeaconsPerFrequency},
    {cmd::kRidDump, DiagnosticsItem::RidDump},
    {cmd::kWriteRid, DiagnosticsItem::WriteRid},
    {cmd::kMemoryDump, DiagnosticsItem::MemoryDump},
    {cmd::kMemoryModify, DiagnosticsItem::MemoryModify},
    {cmd::kRegisterDump, DiagnosticsItem::RegisterDump},
    {cmd::kRegisterModify, DiagnosticsItem::RegisterModify},
    {cmd::kPageDump, DiagnosticsItem::PageDump},
    {cmd::kK300Dump, DiagnosticsItem::K300Dump},
    {cmd::kPatchFirmware, DiagnosticsItem::PatchFirmware},
}};

// A linear search over the 13 pairs; any other id gives nullopt.
std::optional<DiagnosticsItem> diagnosticsItem(int command) {
    for (const auto& [id, item] : kDiagnosticsCommands) {
        if (id == command) {
            return item;
        }
    }
    return std::nullopt;
}

// An item is enabled when its command is in kAvailableCommands or is a diagnostics item; every
// other item is still built, but disabled.
bool available(int command) {
    return std::find(kAvailableCommands.begin(), kAvailableCommands.end(), command) !=
               kAvailableCommands.end() ||
           diagnosticsItem(command).has_value();
}

// The enabled flag always follows available(), so a menu text cannot be enabled on its own.
MenuItem item(std::string text, int command) {
    return MenuItem{std::move(text), command, available(command)};
}

// An empty MenuItem, placed between entries as a separator.
MenuItem separator() {
    return MenuItem{};
}

// Up to `tries` calls of `attempt`, `gapMs` apart, until one succeeds.
template <typename Attempt>
bool retry(Clock& clock, int tries, std::uint32_t gapMs, Attempt attempt) {
    // With `tries` at 0, attempt is never called and the result is false.
    for (int i = 0; i < tries; ++i) {
        if (i > 0) {
            clock.sleep(gapMs);
        }
        if (attempt()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// propertiesSheet_ shows the property sheet over this window. firmware_ gets hooks back into this
// dialog so a firmware load can stop and restart the main timer and write the status line. The
// hooks capture this, and firmware_ is a member, so they live no longer than the dialog.
CMainDialog::CMainDialog(CKestraApp& app)
    : app_(app),
      propertiesSheet_(
          [this](PropertiesModel& model) { return showPropertySheet(app_, model, window()); }),
      firmware_(app, FirmwareLoad::Hooks{
                         .mainWindow = [this] { return window(); },
                         .stopMainTimer = [this] { stopMainTimer(); },
                         .restartMainTimerAfterLoad = [this] { restartAfterFirmwareLoad(); },
                         .showStatusLine =
                             [this](std::string line) {
                                 // The status line is replaced only while a window exists;
                                 // invalidate then asks for a repaint.
                                 if (window() != nullptr) {
                                     statusText_ = std::move(line);
                                     window()->invalidate();
                                 }
                             },
                     }) {}

// Repeats onClose's clearing of the callbacks, so app_ also stops calling into this dialog when it
// is destroyed without closing.
CMainDialog::~CMainDialog() {
    app_.onCardEvent = nullptr;
    app_.loadFirmware = nullptr;
    app_.onFlashProgress = nullptr;
}

// ---- Menus -------------------------------------------------------------------------------

void CMainDialog::buildMenus() {
    // Each call replaces all three menus. Any radio item is lost, so setRadioItem must run again
    // afterwards.
    menus_.clear();
    // The Commands menu has no radio item here; setRadioItem inserts one at kRadioItemPosition.
    menus_.push_back(
        Menu{"&Commands",
             {item("&Load New Firmware", cmd::kLoadFirmware),
              item("&Edit Properties...", cmd::kEditProperties), separator(),
              item("&Statistics...", cmd::kStatistics), item("S&tatus...", cmd::kStatus),
              item("L&inktest...", cmd::kLinktest), item("Site S&urvey...", cmd::kSiteSurvey),
              separator(), separator(), item("E&xit", cmd::kExit)}});
    Menu options{"&Options", {item("&Preferences...", cmd::kPreferences)}};
    // The diagnostics items appear only with the diagnostics feature bit, and onCommand checks the
    // same bit again.
    if (app_.settings.hasFeature(feature::kDiagnosticsMenu)) {
        const std::uint32_t oem = app_.settings.oemMode;
        std::vector<MenuItem> diagnostics{item("&Core Dump...", cmd::kCoreDump)};
        // Editions with the kArtworkA bit get no driver core dump item.
        if ((oem & edition::kArtworkA) == 0) {
            diagnostics.push_back(item("&NDIS Driver Core Dump...", cmd::kDriverCoreDump));
        }
        diagnostics.push_back(item("&Debug...", cmd::kDebug));
        // The beacons item appears only when that setting is nonzero.
        if (app_.settings.beaconsPerFrequency != 0) {
            diagnostics.push_back(item("&Beacons Per Frequency...", cmd::kBeaconsPerFrequency));
        }
        for (MenuItem m :
             {item("&Rid Dump...", cmd::kRidDump), item("&Write Rid...", cmd::kWriteRid),
              item("&Memory Dump...", cmd::kMemoryDump),
              item("Mem&ory Modify...", cmd::kMemoryModify),
              item("R&egister Dump...", cmd::kRegisterDump),
              item("Re&gister Modify...", cmd::kRegisterModify),
              item("&K300 Dump...", cmd::kK300Dump), item("&Page Dump...", cmd::kPageDump),
              item("Pa&tch Firmware...", cmd::kPatchFirmware)}) {
            diagnostics.push_back(std::move(m));
        }
        // Inserting at begin()+1 puts the diagnostics block right after Preferences, in the order
        // it was built.
        options.items.insert(options.items.begin() + 1, diagnostics.begin(), diagnostics.end());
    }
    menus_.push_back(std::move(options));
    Menu help{"&Help",
              {item("&Contents", cmd::kHelpContents), separator(),
               item("&About Kestra...", cmd::kAbout)}};
    // Only the About text changes; the plain edition keeps "&About Kestra...".
    switch (edition::titlesFor(app_.settings.oemMode)) {
        case edition::Titles::kStratoline:
            help.items[kAboutItemPosition] = item("&About Stratoline Diagnostics...", cmd::kAbout);
            break;
        case edition::Titles::kCorvex:
            help.items[kAboutItemPosition] =
                item("&About Corvex Kestra Client Utility...", cmd::kAbout);
            break;
        case edition::Titles::kPlain:
            break;
    }
    menus_.push_back(std::move(help));
    // Bumped on every rebuild and on every radio-item change, so a change in the menus can be
    // noticed by comparing revisions.
    ++menuRevision_;
}

// Returns the first match, searching the menus in order, or nullptr when no item has that command.
// The pointer points into menus_, which buildMenus replaces.
const MenuItem* CMainDialog::findItem(int command) const {
    for (const Menu& menu : menus_) {
        for (const MenuItem& m : menu.items) {
            if (m.command == command) {
                return &m;
            }
        }
    }
    return nullptr;
}

// The item offers the opposite action: a radio that is on shows "Radio Off".
void CMainDialog::setRadioItem(bool radioOn) {
    MenuItem radio =
        radioOn ? item("Radio O&ff", cmd::kRadioOff) : item("Radio &On", cmd::kRadioOn);
    auto& items = menus_.front().items;
    const auto at = items.begin() + static_cast<std::ptrdiff_t>(kRadioItemPosition);
    // An existing radio item is replaced and otherwise one is inserted, so repeated calls keep
    // exactly one. The menus must already be built.
    if (at->command == cmd::kRadioOn || at->command == cmd::kRadioOff) {
        *at = std::move(radio);
    } else {
        items.insert(at, std::move(radio));
    }
    ++menuRevision_;
}

// ---- Opening --------------------------------------------------------------------------------

void CMainDialog::onOpen() {
    // The callbacks are in place before the pump starts, so the first event from the pump already
    // reaches this dialog.
    app_.onCardEvent = [this](int event, void* param) { cardEvent(event, param); };
    app_.loadFirmware = [this](const std::string& path) { firmware_.load(path); };
    app_.onFlashProgress = [this](const FlashProgress& p) { firmware_.onFlashProgress(p); };
    app_.startEventPump();
    const KestraSettings& s = app_.settings;

    // Placement.
    if (s.left < kPlacedFrom || s.top < kPlacedFrom || s.right < kPlacedFrom ||
        s.bottom < kPlacedFrom) {
        window()->centre();
    } else {
        window()->setFrame(s.windowRect());
    }

    // Edition: title and logo; the icon.
    const std::uint32_t oem = s.oemMode;
    // The bits are tested in this order and the first one set wins. kArtworkA changes only the
    // logo size and keeps the default title.
    if ((oem & edition::kArtworkA) != 0) {
        logoSize_ = {327, 118};
    } else if ((oem & edition::kStratoline) != 0) {
        window()->setTitle("Stratoline Diagnostics");
        logoSize_ = {362, 223};
    } else if ((oem & edition::kCorvexTitles) != 0) {
        window()->setTitle("Corvex Kestra Client Utility");
        logoSize_ = {340, 193};
    } else {
        logoSize_ = {329, 116};
    }
    // The path is joined by plain concatenation, so any separator must already be at the end of
    // installationPath.
    logoFile_ = s.installationPath + std::string(edition::kLargeLogoFile);
    window()->setIconFile(s.installationPath + std::string(edition::kIconFile));

    // The menu with the diagnostics items and the edition's About.
    buildMenus();

    // Count the adapter.
    app_.adapter.type = adaptertype::kNone;
    if (app_.card.IsInserted() != 0) {
        if (app_.desktop.osVersion().isNT()) {
            app_.clock().sleep(kNtAdapterSettleMs);
            if (window() == nullptr) {
                return;
            }
        }
        app_.adapter.countOne();
    }

    // Status bar and clock.
    updateClock();

    // Which adapter.
    if (app_.adapter.count() > 1) {
        CSelectAdapterDialog select(app_.card, app_.adapter, oem, s.installationPath);
        app_.desktop.runModal(select, window());
        if (window() == nullptr) {
            return;
        }
    } else if (app_.card.IsInserted() != 0) {
        app_.adapter.type = adaptertype::kSupported;
    }

    // Check and read the adapter.
    if (app_.adapter.supported()) {
        // The client utility calls every model by the family's name.
        app_.adapter.modelCheck(app_.card);
        // Whatever name modelCheck settles on, model() shows the default name from here on.
        app_.adapter.modelName = std::string(kDefaultModelName);
        // versionGate ends the process when the driver is too old, and its false result stops the
        // opening.
        if (!versionGate(false)) {
            return;
        }
        chooseAdapterSettings();
        if (app_.maxPowerSave) {
            app_.warn(kMaxPowerSaveMessage);
            app_.clock().sleep(kMaxPowerSaveWaitMs);
            if (window() == nullptr) {
                return;
            }
        }
        // The result is ignored: opening goes on even when all 20 reads fail.
        retry(app_.clock(), kConfigurationTries, kConfigurationTryGapMs,
              [this] { return app_.readConfiguration(); });
        if (window() == nullptr) {
            return;
        }
        // commandLine holds the firmware image named on the command line, and loadFirmware is the
        // hook set at the top of onOpen.
        if (!app_.commandLine.empty()) {
            if (app_.loadFirmware) {
                app_.loadFirmware(app_.commandLine);
            }
            // Give the adapter back its configuration, but only one that
            // was actually read from it.
            if (app_.configRead) {
                // Without a configuration read from the adapter, nothing is written back to it.
                app_.card.SetConfiguration(app_.config, app_.apList, app_.ssids, 0);
            }
            app_.clock().sleep(kAfterCommandLineLoadMs);
            // The radio is turned on whether or not the load succeeded, and its result is ignored.
            app_.card.radioOn();
            if (window() == nullptr) {
                return;
            }
        }
    }

    // Firmware folder, radio item, and the word when there is no adapter.
    if (!app_.adapter.firmwareSection.empty()) {
        // The section is set by chooseAdapterSettings, so it stays empty while no supported
        // adapter was read.
        app_.settings.readFirmwarePath(app_.profile, app_.adapter.firmwareSection);
    }
    // The default is on: with no adapter, or with an unreadable radio state, the menu offers
    // "Radio Off".
    bool radioOn = true;
    if (app_.adapter.supported()) {
        radioOn = app_.readRadioOn().value_or(true);
    }
    setRadioItem(radioOn || app_.adapter.type == adaptertype::kNone);
    // Having no adapter is reported only here; the window stays open.
    if (app_.adapter.count() == 0) {
        app_.warn(kNoAdaptersFound);
        if (window() == nullptr) {
            return;
        }
    }

    // The main timer.
    setTimerPeriod(afterFirmware_ ? kAfterFirmwarePeriodMs : kNormalPeriodMs);
}

// Fixes the firmware section and finds the driver key from the OS version, the model that
// modelCheck reports and the bus type.
void CMainDialog::chooseAdapterSettings() {
    app_.adapter.firmwareSection = std::string(kFirmwareSection);
    std::string bus;
    app_.card.GetBusType(bus);
    findDriverKey(app_.registry, app_.desktop.osVersion(), app_.adapter.modelCheck(app_.card), bus,
                  app_.adapter.driverKey);
}

// The text names WL2250 and Kestra on the select-adapter path, and model() and the full title at
// opening. In both cases the timer is stopped and the process is abandoned.
bool CMainDialog::versionGate(bool fromSelectCommand) {
    std::string version;
    app_.card.GetDriverVersion(version);
    if (driverVersionPasses(version)) {
        return true;
    }
    if (fromSelectCommand) {
        app_.warn(
            "You must upgrade your WL2250 NDIS Driver to at least V2.15 to use this version of "
            "Kestra!");
    } else {
        app_.warn("You must upgrade your " + model() +
                  " NDIS Driver to at least V2.15 to use this version of the Corvex Kestra "
                  "Client Utility!");
    }
    if (window() != nullptr) {
        window()->killTimer(kMainTimer);
    }
    // The process ends here: no exit routine runs.
    app_.abandon(0);
    return false;
}

// ---- Timer and status line ------------------------------------------------------------------

void CMainDialog::setTimerPeriod(std::uint32_t periodMs) {
    // Without a window, nothing changes, not even period_.
    if (window() == nullptr) {
        return;
    }
    // The timer is set again only when the period changes or the timer is not running.
    if (period_ != periodMs || !window()->timerPeriod(kMainTimer)) {
        window()->setTimer(kMainTimer, periodMs);
        period_ = periodMs;
    }
}

void CMainDialog::stopMainTimer() {
    if (window() != nullptr) {
        window()->killTimer(kMainTimer);
    }
}

void CMainDialog::restartMainTimer() {
    // A fresh start at the normal period: the next tick finds out again
    // whether the radio is off.
    slow_ = false;
    afterFirmware_ = false;
    // Zeroing period_ makes setTimerPeriod set the timer again even when it already runs at the
    // normal period.
    period_ = 0;
    setTimerPeriod(kNormalPeriodMs);
}

// Sets one long period; the next onTimer tick drops back to kNormalPeriodMs.
void CMainDialog::restartAfterFirmwareLoad() {
    afterFirmware_ = true;
    slow_ = false;
    period_ = 0;
    setTimerPeriod(kAfterFirmwarePeriodMs);
}

// The text gets a leading space, and seconds are shown when displaySeconds is nonzero.
void CMainDialog::updateClock() {
    clockText_ =
        " " + desktop::formatClockTime(app_.clock().localTime(), app_.settings.displaySeconds != 0);
}

// Every timer id refreshes the clock, but only kMainTimer rebuilds the status line.
void CMainDialog::onTimer(int id) {
    updateClock();
    if (id != kMainTimer) {
        return;
    }
    if (afterFirmware_) {
        // The one long period after a firmware load is over.
        afterFirmware_ = false;
        setTimerPeriod(kNormalPeriodMs);
    }
    updateStatusLine();
}

// statusLine runs even without a window, because it also changes the timer and the association
// state; only storing the text needs the window.
void CMainDialog::updateStatusLine() {
    std::string line = statusLine();
    if (window() != nullptr) {
        statusText_ = std::move(line);
    }
}

// The checks go in this order: unsupported, removed, radio state, firmware loading, radio off,
// status read, error, ad hoc, associated, and finally not associated with a hold.
std::string CMainDialog::statusLine() {
    AdapterState& adapter = app_.adapter;
    if (!adapter.supported()) {
        return " Cannot access the Wireless Ethernet Adapter!";
    }
    if (app_.card.IsInserted() == 0) {
        return " Your " + model() + " has been removed!";
    }
    std::optional<bool> radioOn;
    // Up to 3 reads. If all of them fail, radioOn stays empty, and an empty state does not count
    // as off.
    retry(app_.clock(), kRadioStateTries, kStatusTryGapMs, [&] {
        radioOn = app_.readRadioOn();
        return radioOn.has_value();
    });
    // A firmware load in progress wins over a radio-off report.
    if (app_.firmwareLoading) {
        return " Your " + model() + " is being loaded with new firmware!";
    }
    // Radio off switches to the slow period, and slow_ brings the normal period back on the first
    // tick that finds the radio on.
    if (radioOn.has_value() && !*radioOn) {
        slow_ = true;
        setTimerPeriod(kSlowPeriodMs);
        return " The radio in your " + model() + " is turned OFF!";
    }
    if (slow_) {
        slow_ = false;
        setTimerPeriod(kNormalPeriodMs);
    }
    app_.card.KeepAwake();
    // Each try reads the configuration again, but only the status RID's result decides whether the
    // try succeeded.
    const bool read = retry(app_.clock(), kStatusTries, kStatusTryGapMs, [this] {
        app_.readConfiguration();
        const int r = app_.card.ReadRID(rid::kStatus, app_.status.data(),
                                        static_cast<int>(rid_size::kStatus));
        return succeeded(app_.card, r);
    });
    if (!read) {
        // A failed read clears rememberedMode_, so no held association line outlives it.
        rememberedMode_ = 0;
        return " Unable to read the status from your " + model() + "!";
    }

    const StatusRecord& st = app_.status;
    const std::uint16_t mode = st.modeFlags();
    // An error mode is remembered, which ends any held association line.
    if ((mode & statusmode::kError) != 0) {
        rememberedMode_ = mode;
        return " Your " + model() + " has a problem!";
    }
    // Ad hoc is checked before the associated bit and leaves rememberedMode_ as it was.
    if (app_.config.isAdHoc()) {
        return " Your " + model() + " is in AdHoc Mode";
    }
    const std::string notAssociated = " Your " + model() + " is Not Associated!";
    if ((mode & statusmode::kAssociated) != 0) {
        notAssociatedCount_ = 0;
        std::string line = " Your " + model() + " is Associated to ";
        // The access point's name is added only when its first byte is nonzero, and it is followed
        // by three spaces.
        if (st.apNameBytes()[0] != 0) {
            line += st.apName() + "   ";
        }
        // A known IP address is preferred over the MAC address.
        if (st.apIpAddressKnown()) {
            const Ipv4Address ip = *st.apIpAddress();
            line += fmt::format("IP Address {}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
        } else {
            line += "MAC Address " + macText(st.apMacAddress());
        }
        lastAssociatedLine_ = line;
        rememberedMode_ = mode;
        return line;
    }
    // Not associated: a few ticks keep the last association, so that a
    // station moving between access points does not flicker.
    const int before = notAssociatedCount_++;
    // before runs 0, 1, 2 on the first three unassociated ticks, which may show the held line; the
    // fourth gives 3, shows Not Associated and records the mode, ending the hold.
    if (before > 2) {
        rememberedMode_ = mode;
        return notAssociated;
    }
    // The hold applies only when the last remembered mode was associated.
    if ((rememberedMode_ & statusmode::kAssociated) != 0) {
        return lastAssociatedLine_;
    }
    return notAssociated;
}

// ---- Commands ---------------------------------------------------------------------------------

void CMainDialog::onCommand(int id) {
    // Linktest and site survey need an adapter first. Statistics, about, help and the exit
    // commands run without one.
    switch (id) {
        case cmd::kLoadFirmware:
            firmware_.command();
            break;
        case cmd::kRadioOn:
        case cmd::kRadioOff:
            radioCommand(id);
            break;
        case cmd::kEditProperties:
            editPropertiesCommand();
            break;
        case cmd::kStatistics:
            statisticsCommand(app_, window());
            break;
        case cmd::kStatus:
            statusCommand();
            break;
        case cmd::kLinktest:
            if (adapterForCommand()) {
                linktestCommand(app_, window());
            }
            break;
        case cmd::kSiteSurvey:
            if (adapterForCommand()) {
                siteSurveyCommand(app_, window());
            }
            break;
        case cmd::kPreferences:
            preferencesCommand();
            break;
        case cmd::kAbout:
            aboutCommand();
            break;
        case cmd::kHelpContents:
            app_.desktop.showHelpContents();
            break;
        case cmd::kSelectAdapter:
            selectAdapterCommand();
            break;
        case cmd::kExit:
        // Exit closes the dialog with OK and Cancel closes it with Cancel; both go through
        // exitCommand, which saves the placement.
        case desktop::kIdCancel:
            exitCommand(id == cmd::kExit ? desktop::kIdOk : desktop::kIdCancel);
            break;
        default:
            // The diagnostics items (present only with the diagnostics bit);
            // the main window has no OK button, and the commands of the
            // windows still to come are disabled.
            if (const auto item = diagnosticsItem(id);
                item && app_.settings.hasFeature(feature::kDiagnosticsMenu)) {
                // The feature bit is checked again here, so an id alone cannot run a diagnostics
                // item.
                diagnosticsCommand(*item);
            }
            break;
    }
    // Repaints after every command, the unhandled ones included.
    if (window() != nullptr) {
        window()->invalidate();  // the menu or the timer may have changed
    }
}

// Warns when there is no adapter, or when a supported one has been removed. Otherwise it returns
// whether the adapter is supported, so other types are refused without a warning.
bool CMainDialog::adapterForCommand() {
    const AdapterState& adapter = app_.adapter;
    if (adapter.type == adaptertype::kNone ||
        (adapter.supported() && app_.card.IsInserted() == 0)) {
        app_.warn(kNoAdaptersFound);
        return false;
    }
    return adapter.supported();
}

// The menu and the timer change only after the card reports success.
void CMainDialog::radioCommand(int id) {
    if (!adapterForCommand()) {
        return;
    }
    if (id == cmd::kRadioOn) {
        if (succeeded(app_.card, app_.card.radioOn())) {
            setRadioItem(true);
            if (slow_) {
                slow_ = false;
                setTimerPeriod(kNormalPeriodMs);
            }
        }
    } else if (succeeded(app_.card, app_.card.radioOff())) {
        setRadioItem(false);
        slow_ = true;
        setTimerPeriod(kSlowPeriodMs);
    }
}

void CMainDialog::statusCommand() {
    if (!adapterForCommand()) {
        return;
    }
    // Reads the radio state before the status dialog opens; the value read here is not used.
    app_.readRadioOn();
    CStatusDialog status(app_);
    app_.desktop.runModal(status, window());
}

void CMainDialog::editPropertiesCommand() {
    // The hooks stop the main timer around the command and then restart it at the normal period.
    EditPropertiesCommand command(app_, propertiesSheet_,
                                  {[this] { stopMainTimer(); }, [this] { restartMainTimer(); }});
    command.run();
}

void CMainDialog::preferencesCommand() {
    // The signal table is checked again against fresh capabilities, or against none when no
    // supported adapter is present.
    if (app_.adapter.supported()) {
        app_.card.GetCaps(app_.caps);
        app_.scale.recheckSignalTable(&app_.caps);
    } else {
        app_.scale.recheckSignalTable(nullptr);
    }
    CPreferencesDialog preferences(app_);
    app_.desktop.runModal(preferences, window());
}

void CMainDialog::diagnosticsCommand(DiagnosticsItem item) {
    runDiagnosticsCommand(app_, window(), item,
                          {[this] { stopMainTimer(); }, [this] { restartMainTimer(); }});
}

void CMainDialog::aboutCommand() {
    CAboutDialog about(app_);
    app_.desktop.runModal(about, window());
}

// With no card inserted, the type becomes none and no dialog opens.
void CMainDialog::selectAdapterCommand() {
    if (app_.card.IsInserted() == 0) {
        app_.adapter.type = adaptertype::kNone;
        return;
    }
    CSelectAdapterDialog select(app_.card, app_.adapter, app_.settings.oemMode,
                                app_.settings.installationPath);
    app_.desktop.runModal(select, window());
    if (window() != nullptr && app_.adapter.supported()) {
        // A newly selected adapter with an old driver ends the process here.
        versionGate(true);
    }
}

void CMainDialog::exitCommand(int result) {
    // The frame is saved only when the window is not minimized, so the restored position is kept.
    if (!window()->minimized()) {
        app_.settings.setWindowRect(window()->frame());
    }
    window()->killTimer(kMainTimer);
    endDialog(result);
}

// Clears the callbacks before stopping the pump, so no late event reaches a closing dialog.
void CMainDialog::onClose(int /*result*/) {
    app_.onCardEvent = nullptr;
    app_.loadFirmware = nullptr;
    app_.onFlashProgress = nullptr;
    firmware_.closeWindow();
    app_.stopEventPump();
}

// Moves while minimized are ignored and keep the last normal frame.
void CMainDialog::windowMoved(const desktop::Rect& frame, bool minimized) {
    if (!minimized) {
        app_.settings.setWindowRect(frame);
    }
}

// Centres the logo horizontally, rounding up, and vertically above a status bar of 24 px, or 25 px
// after a resize. For example, a 400 × 300 client with a 329 × 116 logo gives x = (400−329+1)/2 =
// 36 and y = (300−116−24)/2 = 80.
CMainDialog::Point CMainDialog::logoPosition(int clientWidth, int clientHeight,
                                             bool afterResize) const {
    const int statusBar = afterResize ? 25 : 24;
    return {(clientWidth - logoSize_.width + 1) / 2,
            (clientHeight - logoSize_.height - statusBar) / 2};
}

// ---- Card events ------------------------------------------------------------------------------

void CMainDialog::rereadAdapter() {
    // A program that started without an adapter has no adapter open yet.
    if (app_.card.IsInserted() == 0) {
        app_.card.OpenFirst();
    }
    // Reads everything again in the same way as opening: settings, configuration, radio state,
    // signal table, radio item and firmware folder.
    chooseAdapterSettings();
    app_.readConfiguration();
    const bool radioOn = app_.readRadioOn().value_or(true);
    // The signal table is taken through the after-reinsertion variant.
    app_.scale.adoptSignalTableAfterReinsertion(app_.readSignalTable());
    setRadioItem(radioOn);
    app_.settings.readFirmwarePath(app_.profile, app_.adapter.firmwareSection);
}

void CMainDialog::cardEvent(int event, void* param) {
    AdapterState& adapter = app_.adapter;
    const std::string time = desktop::formatClockTime(app_.clock().localTime());
    switch (event) {
        case EVENT_CARD_INSERTED:
            // The adapter is read again only for the first adapter or when the type is none, but
            // every insertion is counted.
            if (adapter.count() == 0 || adapter.type == adaptertype::kNone) {
                adapter.type = adaptertype::kSupported;
                rereadAdapter();
            }
            adapter.countOne();
            app_.desktop.beep(desktop::Beep::Warning);
            // The message reads "<model> inserted at <time>!".
            app_.cardEventMessage(fmt::format("{} {}!", model() + " inserted at", time));
            break;
        case EVENT_CARD_REMOVED: {
            // Removing a supported adapter ends the program, with the main timer stopped first.
            adapter.countOneLess();
            app_.desktop.beep(desktop::Beep::Warning);
            app_.cardEventMessage(fmt::format("{} {}!", model() + " removed at", time));
            if (adapter.supported()) {
                adapter.type = adaptertype::kNone;
                if (window() != nullptr) {
                    window()->killTimer(kMainTimer);
                }
                app_.endProgram(0);
            }
            break;
        }
        case EVENT_CARD_FLASH:
            // Progress is passed on only with a handler and a non-null param, which is taken to
            // point to a FlashProgress.
            if (app_.onFlashProgress && param != nullptr) {
                app_.onFlashProgress(*static_cast<const FlashProgress*>(param));
            }
            break;
        default:
            break;
    }
    // Repaints after every event, unknown ones included.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

}  // namespace corvex::kestra
