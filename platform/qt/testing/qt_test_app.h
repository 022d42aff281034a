// The one QApplication of a GUI test program, made on first use on the
// offscreen platform (unless QT_QPA_PLATFORM names another), and kept until
// the program ends.
#pragma once

#include <QApplication>

namespace corvex::qt::testing {

inline QApplication& testApplication() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "corvex-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace corvex::qt::testing
