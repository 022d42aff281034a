// The main window (dialog 102): the edition's logo, a status bar with the
// status line and the clock, and the menu from which every function starts.
// Timer 65 rewrites the status line from the adapter's status record: every
// 1000 ms, every 15000 ms while the radio is off, and once 4000 ms after a
// firmware load. It also answers card insertion and removal; removing the
// adapter in use ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/card/edition.h"
#include "kestra/app/main_menu.h"
#include "kestra/core/kestra_app.h"
#include "kestra/diagnostics/diagnostics_commands.h"
#include "kestra/firmware/firmware_load.h"
#include "kestra/profiles/edit_properties.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CMainDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 102;
    static constexpr int kMainTimer = 65;
    static constexpr std::uint32_t kNormalPeriodMs = 1000;
    static constexpr std::uint32_t kSlowPeriodMs = 15000;
    static constexpr std::uint32_t kAfterFirmwarePeriodMs = 4000;
    // Width of the clock pane per character of the clock text.
    static constexpr int kClockPixelsPerChar = 6;

    explicit CMainDialog(CKestraApp& app);
    ~CMainDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;
    void onCommand(int id) override;
    void onClose(int result) override;

    // ---- From the view ----------------------------------------------------------------
    // The window was moved or resized: its rectangle is kept for the settings
    // unless it is minimised.
    void windowMoved(const desktop::Rect& frame, bool minimized);

    // ---- What the view shows ----------------------------------------------------------
    const std::vector<Menu>& menus() const { return menus_; }
    // Moves on whenever the menu changes.
    int menuRevision() const { return menuRevision_; }
    const MenuItem* findItem(int command) const;
    const std::string& statusText() const { return statusText_; }
    const std::string& clockText() const { return clockText_; }
    int clockPaneWidth() const { return kClockPixelsPerChar * static_cast<int>(clockText_.size()); }
    const std::string& logoFile() const { return logoFile_; }
    edition::Size logoSize() const { return logoSize_; }
    // Where the logo sits in a client area of this size: centred, the status
    // bar's height left out (24 pixels when the window opens, 25 after a
    // resize).
    struct Point {
        int x = 0;
        int y = 0;
    };
    Point logoPosition(int clientWidth, int clientHeight, bool afterResize) const;

    // ---- For the firmware load ---------------------------------------------------------
    // The main timer runs once 4000 ms, then 1000 ms again.
    void restartAfterFirmwareLoad();
    // Stops the status timer while a window of its own runs; restarts it at
    // the normal period after.
    void stopMainTimer();
    void restartMainTimer();
    bool slow() const { return slow_; }
    FirmwareLoad& firmware() { return firmware_; }

    // ---- Card events ----------------------------------------------------------------------
    void cardEvent(int event, void* param);

    // ---- The properties sheet ---------------------------------------------------------------
    // What "&Edit Properties..." shows: the program's sheet (see
    // showPropertySheet), or what a test puts in its place.
    void setPropertiesSheet(EditPropertiesCommand::ShowSheet sheet) {
        propertiesSheet_ = std::move(sheet);
    }

  private:
    void buildMenus();
    void setRadioItem(bool radioOn);
    void setTimerPeriod(std::uint32_t periodMs);
    void updateClock();
    void updateStatusLine();
    std::string statusLine();
    // The adapter is read again after it came back: driver key, configuration,
    // radio state, signal-strength table, radio item, firmware settings.
    void rereadAdapter();
    void chooseAdapterSettings();
    bool versionGate(bool fromSelectCommand);
    // Whether a supported adapter is there for a command to act on; warns
    // when no adapter is found at all.
    bool adapterForCommand();
    void radioCommand(int id);
    void statusCommand();
    void editPropertiesCommand();
    void preferencesCommand();
    void aboutCommand();
    void diagnosticsCommand(DiagnosticsItem item);
    void selectAdapterCommand();
    void exitCommand(int result);
    std::string model() const { return app_.adapter.modelName; }

    CKestraApp& app_;
    EditPropertiesCommand::ShowSheet propertiesSheet_;
    FirmwareLoad firmware_;
    std::vector<Menu> menus_;
    int menuRevision_ = 0;
    std::string statusText_;
    std::string clockText_;
    std::string logoFile_;
    edition::Size logoSize_;

    bool slow_ = false;
    bool afterFirmware_ = false;
    std::uint32_t period_ = 0;
    // The status line's memory.
    std::string lastAssociatedLine_;
    std::uint16_t rememberedMode_ = 0;
    int notAssociatedCount_ = 0;
};

}  // namespace corvex::kestra
