/*
 * Implements the Window a dialog's behaviour drives by passing each call to the view. Since view_
 * is a QPointer, calls do nothing once the widget is gone. Timer ticks and endDialog raise busy_
 * around their calls into the behaviour, view and desktop, and stop acting once ended_ is set. A
 * frame set before the window shows is kept in pendingFrame_; the shown handler then sets its size
 * again once the decoration can be measured.
 */
#include "platform/qt/qt_window.h"

#include <algorithm>

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QScreen>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::qt {

// The timers call tick on this window for each id that fires. The shown handler captures this, so
// the destructor has to remove it.
QtWindow::QtWindow(QtDesktop& desktop, desktop::Dialog& dialog, DialogView* view, bool modal)
    : desktop_(desktop),
      dialog_(&dialog),
      view_(view),
      modal_(modal),
      timers_(desktop.clock(), [this](int id) { tick(id); }) {
    if (view_) {
        view_->setShownHandler([this] {
            // Only the size is corrected: the window may have been moved
            // since it showed.
            if (pendingFrame_ && view_) {
                const QSize size(pendingFrame_->width(), pendingFrame_->height());
                pendingFrame_.reset();
                // Once shown, the decoration is real: a pending 400x300 frame with a 10x30
                // decoration resizes the widget to 390x270, clamped at zero.
                const QSize decoration = view_->frameGeometry().size() - view_->geometry().size();
                view_->resize(std::max(0, size.width() - decoration.width()),
                              std::max(0, size.height() - decoration.height()));
            }
        });
    }
}

QtWindow::~QtWindow() {
    if (view_) {
        // A view that outlives this window must not call a handler bound to a destroyed object.
        view_->setShownHandler({});
    }
}

void QtWindow::tick(int id) {
    // Ticks after endDialog, or after detach has dropped the behaviour, are ignored.
    if (ended_ || dialog_ == nullptr) {
        return;
    }
    ++busy_;
    dialog_->onTimer(id);
    // onTimer may itself end the dialog; the view is synced only while it still runs.
    if (!ended_ && view_) {
        view_->sync();
    }
    --busy_;
}

void QtWindow::setTitle(std::string_view title) {
    if (view_) {
        view_->setWindowTitle(toQString(title));
    }
}

std::string QtWindow::title() const {
    return view_ ? fromQString(view_->windowTitle()) : "";
}

bool QtWindow::setIconFile(std::string_view path) {
    const QString file = toQPath(path);
    QImageReader reader(file);
    // An icon is set only when Qt can read the file as an image; otherwise false leaves the old
    // icon.
    if (!view_ || !reader.canRead()) {
        return false;
    }
    view_->setWindowIcon(QIcon(file));
    return true;
}

void QtWindow::centre() {
    if (!view_) {
        return;
    }
    QRect area;
    QWidget* owner = view_->parentWidget();
    // Centres over the owner's whole window while it is visible, else on the screen's free area,
    // else does nothing.
    if (owner != nullptr && owner->isVisible()) {
        area = owner->window()->frameGeometry();
    } else if (QScreen* screen = view_->screen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    const QSize size = pendingFrame_ ? QSize(pendingFrame_->width(), pendingFrame_->height())
                                     : view_->frameGeometry().size();
    // With an area at 0,0 of 1920x1040 and a 400x300 frame, this gives left 760 and top 370.
    const int left = area.left() + (area.width() - size.width()) / 2;
    const int top = area.top() + (area.height() - size.height()) / 2;
    view_->move(left, top);
    // The pending frame follows the move, so frame() and the shown handler see the centred
    // position.
    if (pendingFrame_) {
        *pendingFrame_ = {left, top, left + size.width(), top + size.height()};
    }
}

desktop::Rect QtWindow::frame() const {
    if (!view_) {
        return {};
    }
    // Before showing, the asked-for frame is returned rather than the undecorated geometry.
    if (pendingFrame_ && !view_->isVisible()) {
        return *pendingFrame_;
    }
    const QRect r = view_->frameGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void QtWindow::setFrame(const desktop::Rect& frame) {
    if (!view_) {
        return;
    }
    // Before the window is shown its decoration is unknown (the frame
    // measures the same as the widget), so the frame would come back larger
    // by the decoration on every save and restore: its size is corrected
    // once the window is on the screen.
    if (view_->isVisible()) {
        pendingFrame_.reset();
    } else {
        pendingFrame_ = frame;
    }
    // The frame includes the window's decoration; the widget's size does not.
    const QSize decoration = view_->frameGeometry().size() - view_->geometry().size();
    view_->move(frame.left, frame.top);
    view_->resize(std::max(0, frame.width() - decoration.width()),
                  std::max(0, frame.height() - decoration.height()));
}

bool QtWindow::minimized() const {
    return view_ && view_->isMinimized();
}

void QtWindow::minimize() {
    if (view_) {
        view_->setWindowState(view_->windowState() | Qt::WindowMinimized);
    }
}

void QtWindow::restore() {
    if (view_) {
        view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
    }
}

void QtWindow::bringToFront() {
    if (!view_) {
        return;
    }
    // Raising and activating apply only to a window that is not minimized and is visible.
    if (view_->isMinimized()) {
        restore();
    }
    if (view_->isVisible()) {
        view_->raise();
        view_->activateWindow();
    }
}

void QtWindow::flash() {
    if (view_) {
        QApplication::alert(view_);
    }
}

void QtWindow::setEnabled(bool enabled) {
    if (view_) {
        view_->setEnabled(enabled);
    }
}

bool QtWindow::enabled() const {
    return view_ && view_->isEnabled();
}

void QtWindow::invalidate() {
    if (view_ && !ended_) {
        view_->sync();
    }
}

void QtWindow::setTimer(int id, std::uint32_t periodMs) {
    // Timers asked for after the dialog ended are never started.
    if (!ended_) {
        timers_.set(id, periodMs);
    }
}

bool QtWindow::killTimer(int id) {
    return timers_.kill(id);
}

void QtWindow::endDialog(int result) {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_ = result;
    // With every timer killed, no tick reaches the behaviour after the end.
    timers_.killAll();
    // busy() reports true while the view finishes and the desktop is told the window ended.
    ++busy_;
    if (view_) {
        view_->finish(result);
    }
    desktop_.windowEnded(*this);
    --busy_;
}

}  // namespace corvex::qt
