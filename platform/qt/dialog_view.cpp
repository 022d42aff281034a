#include "platform/qt/dialog_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>

namespace corvex::qt {

DialogView::DialogView(desktop::Dialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
    // The behaviour decides when the window goes; the view is deleted by
    // whoever created it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

DialogView::~DialogView() = default;

void DialogView::finish(int result) {
    QDialog::done(result);
}

void DialogView::bindCommand(QAbstractButton* button, int id) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { logic_.onCommand(id); });
}

void DialogView::bindCommand(QAction* action, int id) {
    connect(action, &QAction::triggered, this, [this, id] { logic_.onCommand(id); });
}

void DialogView::reject() {
    logic_.onCommand(desktop::kIdCancel);
}

void DialogView::accept() {
    logic_.onCommand(desktop::kIdOk);
}

void DialogView::keyPressEvent(QKeyEvent* event) {
    if (!isWindow()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_ && !event->spontaneous()) {
        // The window manager adds the decoration after the window maps: look
        // at it once the events of the mapping have been handled.
        QTimer::singleShot(0, this, [this] {
            if (shown_) {
                shown_();
            }
        });
    }
}

}  // namespace corvex::qt
