// The meter window's behaviour: timer 65 samples the link, sounds the alerts,
// keeps the title, icon and tray icon, and has the panes painted; the menu
// runs Preferences, help and About. A paint is one render of all panes into
// a MeterPaint (and so one point of the chart's trail); the view draws the
// pane images from it and only copies them to the screen. A minimised window
// is not painted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "rangeview/core/meter_layout.h"
#include "rangeview/core/meter_paint.h"
#include "rangeview/core/rangeview_app.h"

namespace corvex::rangeview {

struct MenuItem {
    std::string text;  // empty: a separator
    int command = 0;
};
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// The tray icon's tool tip for a "ToolTipText" choice.
std::string toolTipText(int choice, const LinkSampler& sampler);
// The message bar's sentence with a link (before the rating word).
std::string linkSentence(const LinkSampler& sampler);

class CMeterWindow : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 102;  // shares its number with its menu
    static constexpr int kSampleTimer = 65;
    static constexpr int kTrayIconId = 65;
    static constexpr int kExit = 40001;
    static constexpr int kPreferences = 40002;
    static constexpr int kHelpContents = 40004;
    static constexpr int kAbout = 40005;
    static constexpr std::uint32_t kFlashMs = 100;

    explicit CMeterWindow(CRangeViewApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;
    void onClose(int result) override;

    // The screens' work areas, for placing the window; the view hands them
    // in before the window opens. Without them every position is accepted.
    void setScreens(std::function<std::vector<desktop::Rect>()> screens) {
        screens_ = std::move(screens);
    }

    // One tick of timer 65: sample, log, alerts, title and tray, paint.
    void tick();
    // A render of all panes, unless minimised.
    void paint();
    const MeterPaint& lastPaint() const { return paint_; }
    std::uint64_t paintCount() const { return paints_; }
    MeterLayout layout() const { return layoutMeter(app_.settings); }
    std::vector<Menu> menus() const;
    std::string logoFile() const;
    std::string iconFile() const;
    bool trayAdded() const { return trayAdded_; }

    // Preferences' OK: takes the edited settings over.
    void applyPreferences(const MeterSettings& edited);

  private:
    void updateDisplay();
    void invalidateAll();
    void place();
    // The work area of the screen holding the point, when known.
    std::optional<desktop::Rect> screenOf(int x, int y) const;
    bool onAnyScreen(int x, int y) const;

    CRangeViewApp& app_;
    std::function<std::vector<desktop::Rect>()> screens_;
    MeterPaint paint_;
    std::uint64_t paints_ = 0;
    bool trayAdded_ = false;
};

// About (dialog 108).
class CAboutDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 108;
    explicit CAboutDialog(CRangeViewApp& app) : app_(app) {}
    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    std::string bannerFile() const;
    // "Version 4.11.002"
    static std::string versionText();

  private:
    CRangeViewApp& app_;
};

}  // namespace corvex::rangeview
