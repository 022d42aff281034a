#include "kestra/app/kestra_startup.h"

#include "kestra/app/main_dialog.h"
#include "kestra/profiles/profile_store.h"

namespace corvex::kestra {

namespace {

constexpr std::uint32_t kMaxPowerSaveWaitMs = 100;

// Start-up, reading the adapter: what the program reads of an adapter that is present.
void readAdapter(CKestraApp& app) {
    // The signal-strength table. Whether it can serve the dBm display
    // depends on the capabilities, so that is decided once they are read.
    const auto table = app.readSignalTable();
    // Power saving, and keep the adapter awake while the program runs.
    int maxPowerSave = 0;
    if (succeeded(app.card, app.card.IsMaxPowerSaveOn(maxPowerSave))) {
        app.maxPowerSave = maxPowerSave != 0;
    }
    app.card.KeepAwake();
    // The home network key.
    app.readHomeKey();
    // Configuration, capabilities, the table's usable flag, the profiles.
    app.readConfiguration();
    app.card.GetCaps(app.caps);
    app.scale.adoptSignalTable(table, app.caps);
    if (app.loadStoredProfiles) {
        app.loadStoredProfiles(app);
    }
    // Give an adapter leaving maximum power saving a moment.
    if (app.maxPowerSave) {
        app.clock().sleep(kMaxPowerSaveWaitMs);
    }
}

}  // namespace

int runKestra(CKestraApp& app) {
    // The stored enterprise and home profiles, read once the configuration is.
    if (!app.loadStoredProfiles) {
        app.loadStoredProfiles = [](CKestraApp& a) { loadStoredProfiles(a); };
    }
    // Card events, and the first adapter.
    app.listenForCardEvents();
    app.card.OpenFirst();
    // The settings the main window needs first.
    app.settings.readFirst(app.profile, app.desktop.defaultInstallationPath());
    // Tell the machine where the client utility is.
    app.publishDiagnosticsApp();
    // The main window object.
    CMainDialog mainWindow(app);
    // One instance per user: a second one brings the first forward.
    const desktop::InstanceClaim claim = app.desktop.claimInstance(kInstanceName, [&mainWindow] {
        if (mainWindow.window() != nullptr) {
            mainWindow.window()->bringToFront();
        }
    });
    if (claim == desktop::InstanceClaim::AlreadyRunning) {
        app.desktop.raiseRunningInstance(kInstanceName);
        return 0;
    }
    // The adapter.
    if (app.card.IsInserted() != 0) {
        readAdapter(app);
    }
    // The remaining settings.
    app.settings.readRemaining(app.profile);
    // The main window, until it closes; then the exit routine.
    app.clock().sleep(kStartupPauseMs);
    app.desktop.runModal(mainWindow);
    app.exitInstance();
    return app.desktop.exitCode();
}

}  // namespace corvex::kestra
