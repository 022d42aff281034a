// Lockly, the WEP key manager of the Corvex wireless adapters.
//
//   Lockly        asks for the password, then shows the adapter's WEP state
//
// Key records are privileged at the driver host: run it as the superuser,
// the host's user or a member of the administrators' group to write keys.
#include <QApplication>

#include "adapter/card/my_card.h"
#include "lockly/app/views/lockly_views.h"
#include "lockly/core/lockly_startup.h"
#include "platform/clock/real_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/sqlite/sqlite_registry.h"

int main(int argc, char** argv) {
    using namespace corvex;
    QApplication application(argc, argv);
    lockly::applyDialogColours(application);

    RealClock clock;
    qt::QtDesktop desktop(clock, "Lockly");
    lockly::registerLocklyViews(desktop);
    // Ending the program by signal closes it as its user would.
    desktop.closeOnTerminationSignals();

    MyCCard7300 card;
    auto registry = openSystemRegistry();
    lockly::CLocklyApp lockly(desktop, *registry, card);
    return lockly::runLockly(lockly);
}
