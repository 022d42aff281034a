// The base of every window view: a QDialog that shows one behaviour object
// and hands the user's actions to it. The view never decides anything itself:
// buttons and menu items become the behaviour's commands, Escape and the close
// box its Cancel, and the view only shows what the behaviour holds.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/desktop.h"

class QAbstractButton;
class QAction;

namespace corvex::qt {

class DialogView : public QDialog {
    Q_OBJECT
  public:
    DialogView(desktop::Dialog& logic, QWidget* parent);
    ~DialogView() override;

    desktop::Dialog& logic() const { return logic_; }

    // Shows the behaviour's state again. The desktop calls it after the
    // window opened, after every timer tick and on invalidate().
    virtual void sync() {}

    // Ends the view with `result` without asking the behaviour (the desktop
    // calls it when the behaviour ends its window).
    void finish(int result);

    // Clicking `button` (triggering `action`) sends command `id`.
    void bindCommand(QAbstractButton* button, int id);
    void bindCommand(QAction* action, int id);

    // Called once the window is on the screen, when the window system has
    // given it its decoration.
    void setShownHandler(std::function<void()> handler) { shown_ = std::move(handler); }

  protected:
    // Escape and the close box: the behaviour's Cancel, which may keep the
    // window open.
    void reject() override;
    void accept() override;
    void showEvent(QShowEvent* event) override;
    // A view shown inside another window (a property page in its sheet)
    // leaves Escape and Enter to that window.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    desktop::Dialog& logic_;
    std::function<void()> shown_;
};

}  // namespace corvex::qt
