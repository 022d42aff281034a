#include "platform/qt/dialog_view.h"

#include <QAbstractButton>
#include <QAction>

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

}  // namespace corvex::qt
