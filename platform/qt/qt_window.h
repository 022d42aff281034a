// A window of the Qt desktop: the Window a behaviour talks to, over the view
// that shows it. Timers tick on the program's clock; each tick reaches the
// behaviour and then the view.
#pragma once

#include <QPointer>
#include <optional>

#include "platform/desktop.h"
#include "platform/qt/dialog_view.h"

namespace corvex::qt {

class QtDesktop;

class QtWindow final : public desktop::Window {
  public:
    QtWindow(QtDesktop& desktop, desktop::Dialog& dialog, DialogView* view, bool modal);
    ~QtWindow() override;

    void setTitle(std::string_view title) override;
    std::string title() const override;
    bool setIconFile(std::string_view path) override;
    void centre() override;
    desktop::Rect frame() const override;
    void setFrame(const desktop::Rect& frame) override;
    bool minimized() const override;
    void minimize() override;
    void restore() override;
    void bringToFront() override;
    void flash() override;
    void setEnabled(bool enabled) override;
    bool enabled() const override;
    void invalidate() override;
    void setTimer(int id, std::uint32_t periodMs) override;
    bool killTimer(int id) override;
    std::optional<std::uint32_t> timerPeriod(int id) const override { return timers_.period(id); }
    void endDialog(int result) override;

    DialogView* view() const { return view_; }
    desktop::Dialog* dialog() const { return dialog_; }
    bool modal() const { return modal_; }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    // True while a call into the behaviour runs on this window's behalf.
    bool busy() const { return busy_ > 0; }
    // Drops the behaviour after it was closed.
    void detach() { dialog_ = nullptr; }

  private:
    void tick(int id);

    QtDesktop& desktop_;
    desktop::Dialog* dialog_;
    QPointer<DialogView> view_;
    bool modal_;
    desktop::WindowTimers timers_;
    bool ended_ = false;
    int result_ = desktop::kDialogFailed;
    int busy_ = 0;
    // A frame asked for before the window was shown, when its decoration
    // was not known yet; its size is set again once it is.
    std::optional<desktop::Rect> pendingFrame_;
};

}  // namespace corvex::qt
