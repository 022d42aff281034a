#include "lockly/core/lockly_startup.h"

#include "lockly/core/main_dialog.h"
#include "lockly/core/password_dialogs.h"

namespace corvex::lockly {

int runLockly(CLocklyApp& app) {
    app.readSettings();
    // The main window object exists before the lock, so that a later start
    // can bring it forward.
    CLocklyMainDialog mainWindow(app);
    const desktop::InstanceClaim claim = app.desktop.claimInstance(kInstanceName, [&mainWindow] {
        if (mainWindow.window() != nullptr) {
            mainWindow.window()->bringToFront();
        }
    });
    if (claim == desktop::InstanceClaim::AlreadyRunning) {
        app.desktop.raiseRunningInstance(kInstanceName);
        return 0;
    }
    // The lock.
    if (app.secret.kind == Secret::Kind::NotSetUp) {
        app.warn(kNotSetUp);
        app.endProgram(1);
        return app.desktop.exitCode();
    }
    if (app.secret.kind != Secret::Kind::None && !runPasswordPrompt(app)) {
        app.endProgram();
        return app.desktop.exitCode();
    }
    // Card events, and the first adapter.
    app.listenForCardEvents();
    app.card.OpenFirst();
    if (app.card.IsInserted() != 0) {
        app.adapter.type = adaptertype::kSupported;
        app.adapter.modelName =
            std::string(app.adapter.modelCheck(app.card) ? kDefaultModelName : kOtherModelName);
        app.card.KeepAwake();
    }
    app.desktop.runModal(mainWindow);
    app.endProgram(app.desktop.exitCode());
    return app.desktop.exitCode();
}

}  // namespace corvex::lockly
