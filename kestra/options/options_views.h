// The Qt views of Preferences and About.
#pragma once

#include "kestra/options/about_dialog.h"
#include "kestra/options/preferences_dialog.h"
#include "platform/qt/dialog_view.h"

// Forward declarations are enough here because the views hold only pointers to these widgets.
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

// The dialog logic is held by reference, so the CPreferencesDialog passed in must outlive this
// view.
class PreferencesView final : public qt::DialogView {
  public:
    PreferencesView(CPreferencesDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CPreferencesDialog& prefs_;
    QLineEdit* seconds_;
    QSlider* slider_;
    QCheckBox* displaySeconds_;
    QRadioButton* percent_;
    QRadioButton* dbm_;
};

// Like PreferencesView, this holds its CAboutDialog by reference, so that dialog must outlive the
// view.
class AboutView final : public qt::DialogView {
  public:
    AboutView(CAboutDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CAboutDialog& about_;
    QLabel* logo_;
    QLabel* version_;
};

void registerOptionsViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
