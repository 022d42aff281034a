// The main window's Qt view: the menu bar built from the behaviour's menu,
// the edition's logo centred in the client area, and the status bar with the
// status line (pane 0, stretching) and the clock (pane 1).
#pragma once

#include "kestra/app/main_dialog.h"
#include "platform/qt/dialog_view.h"

class QLabel;
class QMenuBar;
class QStatusBar;

namespace corvex::kestra {

class MainView final : public qt::DialogView {
  public:
    // The status bar's control identifier.
    static constexpr int kStatusBarId = 0xE801;

    MainView(CMainDialog& logic, QWidget* parent);
    void sync() override;

    QMenuBar* menuBar() const { return menuBar_; }

  protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildMenus();
    void placeLogo(bool afterResize);
    void windowChanged();

    CMainDialog& main_;
    QMenuBar* menuBar_;
    QLabel* logo_;
    QStatusBar* statusBar_;
    QLabel* statusPane_;
    QLabel* clockPane_;
    int menuRevision_ = -1;
    std::string logoFile_;
    bool resized_ = false;
};

}  // namespace corvex::kestra
