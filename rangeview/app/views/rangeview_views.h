// RangeView's Qt views: the meter window (102), Preferences (107), About
// (108) and the adapter selection dialog (139). Each shows its behaviour
// object and hands the user's actions to it.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <string>

#include "adapter/card/select_adapter.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_desktop.h"
#include "rangeview/core/meter_window.h"
#include "rangeview/core/preferences_dialog.h"
#include "rangeview/panes/meter_panes.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QRadioButton;
class QSlider;

namespace corvex::rangeview {

void registerRangeViewViews(qt::QtDesktop& desktop);

// The content area of the meter window: it copies the pane images, the
// logo and the grey ground, and nothing else.
class MeterCanvas final : public QWidget {
  public:
    MeterCanvas(const panes::MeterPanes& panes, QWidget* parent);
    void setLogo(QImage logo, const PaneRect& at, bool corner);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const panes::MeterPanes& panes_;
    QImage logo_;
    PaneRect logoAt_;
    bool corner_ = false;
};

class MeterView final : public qt::DialogView {
  public:
    MeterView(CMeterWindow& logic, QWidget* parent);
    void sync() override;

  private:
    CMeterWindow& meter_;
    QMenuBar* menuBar_;
    MeterCanvas* canvas_;
    panes::MeterPanes panes_;
    std::uint64_t painted_ = 0;
    std::string logoFile_;
};

class PreferencesView final : public qt::DialogView {
  public:
    PreferencesView(CPreferencesDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CPreferencesDialog& prefs_;
    QLineEdit* rate_;
    QSlider* slider_;
    QCheckBox* tray_;
    QGroupBox* tips_;
    QRadioButton* tipButtons_[5];
    QCheckBox* retry_;
    QCheckBox* history_;
    bool syncing_ = false;
};

class AboutView final : public qt::DialogView {
  public:
    AboutView(CAboutDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CAboutDialog& about_;
    QLabel* banner_;
};

class SelectAdapterView final : public qt::DialogView {
  public:
    SelectAdapterView(CSelectAdapterDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CSelectAdapterDialog& select_;
    QLabel* logo_;
    QListWidget* list_;
};

}  // namespace corvex::rangeview
