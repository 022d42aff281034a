#include "kestra/app/kestra_startup.h"

#include "kestra/app/main_dialog.h"

namespace corvex::kestra {

namespace {

constexpr std::uint32_t kMaxPowerSaveWaitMs = 100;

// Start-up step 6: what the program reads of an adapter that is present.
void readAdapter(CKestraApp& app) {
    // 6.1 The signal-strength table. Whether it can serve the dBm display
    // depends on the capabilities, so that is decided once they are read.
    const auto table = app.readSignalTable();
    // 6.2 Power saving, and keep the adapter awake while the program runs.
    int maxPowerSave = 0;
    if (succeeded(app.card, app.card.IsMaxPowerSaveOn(maxPowerSave))) {
        app.maxPowerSave = maxPowerSave != 0;
    }
    app.card.KeepAwake();
    // 6.3 The home network key.
    app.readHomeKey();
    // 6.4 Configuration, capabilities, the table's usable flag, the profiles.
    app.readConfiguration();
    app.card.GetCaps(app.caps);
    app.scale.adoptSignalTable(table, app.caps);
    if (app.loadStoredProfiles) {
        app.loadStoredProfiles(app);
    }
    // 6.5 Give an adapter leaving maximum power saving a moment.
    if (app.maxPowerSave) {
        app.clock().sleep(kMaxPowerSaveWaitMs);
    }
}

}  // namespace

int runKestra(CKestraApp& app) {
    // 1. Card events, and the first adapter.
    app.listenForCardEvents();
    app.card.OpenFirst();
    // 2. The settings the main window needs first.
    app.settings.readFirst(app.profile, app.desktop.defaultInstallationPath());
    // 3. Tell the machine where the client utility is.
    app.publishDiagnosticsApp();
    // 4. The main window object.
    CMainDialog mainWindow(app);
    // 5. One instance per user: a second one brings the first forward.
    const desktop::InstanceClaim claim = app.desktop.claimInstance(kInstanceName, [&mainWindow] {
        if (mainWindow.window() != nullptr) {
            mainWindow.window()->bringToFront();
        }
    });
    if (claim == desktop::InstanceClaim::AlreadyRunning) {
        app.desktop.raiseRunningInstance(kInstanceName);
        return 0;
    }
    // 6. The adapter.
    if (app.card.IsInserted() != 0) {
        readAdapter(app);
    }
    // 7. The remaining settings.
    app.settings.readRemaining(app.profile);
    // 8. The main window, until it closes; then the exit routine.
    app.clock().sleep(kStartupPauseMs);
    app.desktop.runModal(mainWindow);
    app.exitInstance();
    return app.desktop.exitCode();
}

}  // namespace corvex::kestra
