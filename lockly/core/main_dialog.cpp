/*
 * Runs Lockly's main window and About box. On open the main window sets its edition icon and title
 * and hooks the adapter-removal callback. startAdapter then reopens and counts adapters, hands two
 * or more to the selection dialog, and checks the hardware and the driver-version gate before the
 * configuration is read. Only after that do the first refresh, the one-second timer and the
 * card-event pump start. A key write suspends refreshing while its modeless progress window runs,
 * and onClose undoes the timer, the callback, the progress window and the pump.
 */
#include "lockly/core/main_dialog.h"

#include "adapter/card/select_adapter.h"
#include "lockly/core/key_entry_dialog.h"
#include "lockly/core/password_dialogs.h"

namespace corvex::lockly {

// ---- About ---------------------------------------------------------------------------------

CLocklyAboutDialog::CLocklyAboutDialog(const CLocklyApp& app)
    : title(app.texts().aboutTitle),
      nameLine(app.texts().aboutName),
      versionLine("Version " + std::string(kProgramVersion)),
      bannerFile(app.artworkFile(editionArtwork(app.oemMode).banner, ".bmp")) {}

void CLocklyAboutDialog::onOpen() {
    window()->centre();
    window()->setTitle(title);
}

// ---- The main window -------------------------------------------------------------------------

CLocklyMainDialog::CLocklyMainDialog(CLocklyApp& app) : app_(app) {}

CLocklyMainDialog::~CLocklyMainDialog() = default;

void CLocklyMainDialog::onOpen() {
    const EditionTexts texts = app_.texts();
    window()->centre();
    window()->setIconFile(app_.artworkFile(editionArtwork(app_.oemMode).icon, ".ico"));
    window()->setTitle(texts.mainTitle);
    aboutItem_ = texts.aboutItem;
    // The lambda captures this, so onClose clears it again; the timer is killed first so no
    // refresh runs while the program ends.
    app_.onAdapterRemoved = [this] {
        window()->killTimer(kRefreshTimer);
        app_.endProgram();
    };
    startAdapter();
    // runGate calls endProgram before returning false, and a quitting desktop gets no refresh,
    // timer or event pump.
    if (app_.desktop.quitting()) {
        return;
    }
    refresh();
    window()->setTimer(kRefreshTimer, kRefreshMs);
    app_.startEventPump();
}

void CLocklyMainDialog::startAdapter() {
    AdapterState& adapter = app_.adapter;
    CCard7300& card = app_.card;
    // Open the adapter again and count it.
    if (app_.card.OpenFirst() == 0) {
        if (app_.desktop.osVersion().isNT()) {
            app_.clock().sleep(kOpenPauseMs);
        }
        if (card.IsInserted() != 0) {
            card.KeepAwake();
            adapter.countOne();
        }
    }
    // With fewer than two counted adapters there is no choice to make, and the type follows
    // IsInserted alone; two or more go to the shared selection dialog, run modally over this
    // window.
    if (adapter.count() < 2) {
        adapter.type = card.IsInserted() != 0 ? adaptertype::kSupported : adaptertype::kNone;
    } else {
        // Lockly's own look: its caption and banner, its dialog 135.
        CSelectAdapterDialog select(
            card, adapter,
            SelectAdapterLook{"Select a Wireless Ethernet Adapter",
                              app_.artworkFile(editionArtwork(app_.oemMode).banner, ".bmp"),
                              {300, 70},
                              135});
        app_.desktop.runModal(select, window());
    }
    if (adapter.supported()) {
        card.GetCaps(app_.caps);
        card.KeepAwake();
        if (!app_.caps.hasHardware(hwcaps::kWepAllRates)) {
            app_.systemModalWarning("The " + adapter.modelName +
                                    " only supports WEP at 1 and 2 Mbps!");
            card.KeepAwake();
        }
        // A false gate means the program is ending, so the configuration is not read and the
        // no-adapter check is skipped.
        if (!runGate()) {
            return;
        }
        app_.readConfiguration();
    }
    if (adapter.count() == 0) {
        // The one beep is given here and turned off in the box's options, so it is not heard
        // twice.
        app_.desktop.beep(desktop::Beep::Warning);
        desktop::MessageOptions options;
        options.beep = false;
        app_.desktop.messageBox(kNoAdaptersFound, options);
    }
}

bool CLocklyMainDialog::runGate() {
    // The preset stands whenever GetDriverVersion returns nonzero.
    std::string version(kPresetDriverVersion);
    std::string answer;
    if (app_.card.GetDriverVersion(answer) == 0) {
        version = answer;
    }
    const std::string model = app_.adapter.modelName;
    // OneKey warns and carries on with fourKeyDriver false; TooOld leaves the switch for the
    // ending message, endProgram and a false result.
    switch (driverGate(version)) {
        case DriverGate::FourKeys:
            app_.keys.fourKeyDriver = true;
            return true;
        case DriverGate::OneKey:
            app_.systemModalWarning("You must upgrade your " + model +
                                    " NDIS Driver to at least V2.60\nin order to use four WEP "
                                    "keys support!");
            app_.keys.fourKeyDriver = false;
            return true;
        case DriverGate::TooOld:
            break;
    }
    app_.systemModalWarning("You must upgrade your " + model +
                            " NDIS Driver to at least V2.15\nin order to use this version of "
                            "Lockly Manager!");
    app_.endProgram();
    return false;
}

// The adapter text is always replaced, but the key text only when keyBlock yields a value, so an
// empty result leaves the previous key lines showing; the window checks let refresh run before the
// window exists.
void CLocklyMainDialog::refresh() {
    if (suspended_) {
        return;
    }
    adapterText_ = adapterBlock(app_);
    if (auto keys = keyBlock(app_)) {
        keyText_ = std::move(*keys);
    }
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CLocklyMainDialog::suspendRefresh() {
    // Killing the timer as well means no tick arrives while suspended; resumeRefresh restarts it
    // at kRefreshMs.
    suspended_ = true;
    if (window() != nullptr) {
        window()->killTimer(kRefreshTimer);
    }
}

void CLocklyMainDialog::resumeRefresh() {
    suspended_ = false;
    if (window() != nullptr) {
        window()->setTimer(kRefreshTimer, kRefreshMs);
    }
}

void CLocklyMainDialog::onTimer(int id) {
    if (id == kRefreshTimer) {
        refresh();
    }
}

void CLocklyMainDialog::enterKeys() {
    // When runKeyEntry returns false nothing is written and no progress window opens.
    if (!runKeyEntry(app_, window())) {
        return;
    }
    // At most one progress window: the last write's goes first.
    if (progress_ && progress_->window() != nullptr) {
        progress_->window()->endDialog(desktop::kIdOk);
    }
    progress_ = std::make_unique<CProgressDialog>(std::string(kWriteTitle), window());
    progress_->setFinished(false);
    app_.desktop.openModeless(*progress_, window());
    // No timer refresh runs during the write; writeKeys reports each percentage through the lambda
    // to the progress bar.
    suspendRefresh();
    const KeyWriteOutcome outcome = writeKeys(app_, [this](int percent) {
        if (progress_) {
            progress_->setPosition(percent);
        }
    });
    // The progress window stays open, marked finished under the outcome's title; a failure also
    // gets a warning once refresh has resumed.
    progress_->setTitle(std::string(outcome.ok() ? kWriteComplete : kWriteFailed));
    progress_->setFinished(true);
    resumeRefresh();
    if (!outcome.ok()) {
        app_.warn(writeFailureMessage(outcome));
    }
}

void CLocklyMainDialog::onCommand(int id) {
    switch (id) {
        case kChangePassword:
            runChangePassword(app_, window());
            return;
        case kEnterKey:
            enterKeys();
            return;
        case kExit:
            endDialog(desktop::kIdOk);
            return;
        case kHelpContents:
        // The menu's help item and F1 both open the main topic; other ids go to the base dialog.
        case kHelpCommand:
            help();
            return;
        case kAbout: {
            CLocklyAboutDialog about(app_);
            app_.desktop.runModal(about, window());
            return;
        }
        default:
            break;
    }
    Dialog::onCommand(id);
}

void CLocklyMainDialog::help() {
    app_.desktop.showHelpTopic(kHelpMain);
}

void CLocklyMainDialog::onClose(int /*result*/) {
    window()->killTimer(kRefreshTimer);
    app_.onAdapterRemoved = nullptr;
    if (progress_ && progress_->window() != nullptr) {
        // An open progress window is ended with OK before the event pump stops.
        progress_->window()->endDialog(desktop::kIdOk);
    }
    app_.stopEventPump();
}

}  // namespace corvex::lockly
