// RangeView, the link meter of the Corvex wireless adapters.
//
//   RangeView [--log FILE]   run; with --log every sample is appended to FILE
//                            as one CSV line (created readable by its owner only)
#include <QApplication>
#include <QPalette>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "adapter/card/my_card.h"
#include "adapter/quality/link_quality.h"
#include "platform/clock/real_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"
#include "platform/sqlite/sqlite_registry.h"
#include "rangeview/app/views/rangeview_views.h"
#include "rangeview/core/rangeview_app.h"
#include "rangeview/core/sample_log.h"

namespace {

constexpr int kUsageStatus = 2;

// Light grey dialogs with black text.
void applyMeterColours(QApplication& application) {
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    application.setPalette(palette);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvex;
    // Qt takes its own options (-platform ...) out of the command line first.
    QApplication application(argc, argv);
    // The sample log is opened before anything shows: a file that cannot be
    // used stops the start.
    std::unique_ptr<rangeview::SampleLog> log;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--log") && i + 1 < args.size()) {
            std::string error;
            log = rangeview::SampleLog::open(qt::fromQPath(args.at(++i)), error);
            if (!log) {
                std::fprintf(stderr, "RangeView: %s\n", error.c_str());
                return kUsageStatus;
            }
        } else {
            std::fprintf(stderr, "RangeView: unknown argument %s\nusage: RangeView [--log FILE]\n",
                         qt::fromQString(args.at(i)).c_str());
            return kUsageStatus;
        }
    }

    applyMeterColours(application);
    RealClock clock;
    qt::QtDesktop desktop(clock, "RangeView");
    rangeview::registerRangeViewViews(desktop);
    // Ending the program by signal closes it as "E&xit" does: the settings
    // are written back.
    desktop.closeOnTerminationSignals();

    MyCCard7300 card;
    // The beacon quality's jitter, seeded once from the time.
    const auto seed =
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    quality::LinkQualityScale scale(quality::makeJitterSource(seed));
    auto registry = openSystemRegistry();
    rangeview::CRangeViewApp app(desktop, *registry, card, scale);
    app.log = log.get();
    return app.run();
}
