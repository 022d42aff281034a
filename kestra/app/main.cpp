// Kestra, the client utility of the Corvex wireless adapters.
//
//   Kestra [IMAGE]   run; a firmware image named here is loaded at start
//
// With KESTRA_SNAPSHOT set to a file name, Kestra saves a picture of its main
// window there once the status line shows, and prints the file's name: a
// look at a Kestra that runs without a screen of its own.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "adapter/card/my_card.h"
#include "adapter/quality/link_quality.h"
#include "kestra/app/kestra_startup.h"
#include "kestra/app/views/kestra_views.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/clock/real_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"
#include "platform/sqlite/sqlite_registry.h"

namespace {

// The running program's own file.
std::string programPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return self.string();
    }
    return corvex::qt::fromQPath(QCoreApplication::applicationFilePath());
}

// Saves the main window into `file` once its status line shows.
void snapshotWhenTheStatusLineShows(const QString& file) {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, file] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* status = w->objectName() == "102" ? w->findChild<QLabel*>("pane0") : nullptr;
            if (status == nullptr || !w->isVisible() || status->text().trimmed().isEmpty()) {
                continue;
            }
            poll->stop();
            if (w->grab().save(file)) {
                std::printf("Kestra: a picture of the main window is in %s\n",
                            corvex::qt::fromQPath(file).c_str());
            } else {
                std::fprintf(stderr, "Kestra: cannot save a picture of the main window in %s\n",
                             corvex::qt::fromQPath(file).c_str());
            }
            std::fflush(stdout);
            return;
        }
    });
    poll->start(500);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvex;
    QApplication application(argc, argv);
    kestra::views::applyDialogColours(application);

    RealClock clock;
    qt::QtDesktop desktop(clock, "Kestra");
    kestra::registerKestraViews(desktop);
    // Ending the program by signal closes it as its user would, so that the
    // settings are written back.
    desktop.closeOnTerminationSignals();
    if (const QString snapshot = qEnvironmentVariable("KESTRA_SNAPSHOT"); !snapshot.isEmpty()) {
        snapshotWhenTheStatusLineShows(snapshot);
    }

    // The one adapter object, made before the start-up runs.
    MyCCard7300 card;
    quality::LinkQualityScale scale;
    auto registry = openSystemRegistry();
    const QStringList args = QCoreApplication::arguments();
    const std::string image = args.size() > 1 ? qt::fromQPath(args.at(1)) : std::string();
    kestra::CKestraApp kestra(desktop, *registry, card, scale, programPath(), image);
    return kestra::runKestra(kestra);
}
