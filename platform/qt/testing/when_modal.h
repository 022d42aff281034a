// Tests that open a modal window (whose exec() does not return until it is
// closed) queue what to do inside it beforehand: whenModal runs `fn` on the
// window once it is the active modal one.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace corvex::qt::testing {

// Runs `fn` on the active modal widget once it is the one named `name` (a
// dialog's identifier, or "messageBox"), looking every `intervalMs` of the
// event loop at most `tries` times; a test failure when it never appears.
inline void whenModal(const QString& name, std::function<void(QWidget*)> fn, int tries = 500,
                      int intervalMs = 0) {
    QTimer::singleShot(intervalMs, [name, fn = std::move(fn), tries, intervalMs]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (w != nullptr && w->objectName() == name) {
            fn(w);
        } else if (tries > 1) {
            whenModal(name, std::move(fn), tries - 1, intervalMs);
        } else {
            ADD_FAILURE() << "no modal window " << name.toStdString() << " appeared";
        }
    });
}

}  // namespace corvex::qt::testing
