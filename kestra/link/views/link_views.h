// The Qt views of the linktest (138), the site survey (171) and the active
// mode setup dialog (180). Each control carries its identifier as its object
// name; the views only show what the behaviour holds and hand it the user's
// input.
#pragma once

#include <QWidget>

#include "kestra/link/active_setup_dialog.h"
#include "kestra/link/linktest_dialog.h"
#include "kestra/link/site_survey_dialog.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialog_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

class CHistoryGraphCtrl;
class CLevelBarCtrl;
class CThresholdGraphCtrl;

class LinktestView final : public qt::DialogView {
  public:
    LinktestView(CLinktestDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CLinktestDialog& linktest_;
    QLineEdit* address_;
    QLineEdit* count_;
    QSlider* countSlider_;
    QLineEdit* size_;
    QSlider* sizeSlider_;
    QCheckBox* continuous_;
    QLabel* labels_;
    QLabel* current_;
    QLabel* cumulative_;
    QLabel* meterLabels_;
    QLabel* spacer_;
    QLabel* ratingLabel_;
    qt::PaintedText* rating_;
    CLevelBarCtrl* upper_;
    CLevelBarCtrl* lower_;
    QPushButton* start_;
};

class SiteSurveyView final : public qt::DialogView {
  public:
    SiteSurveyView(CSiteSurveyDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CSiteSurveyDialog& survey_;
    std::map<int, qt::PaintedText*> texts_;
    CLevelBarCtrl* strength_;
    CLevelBarCtrl* quality_;
    CLevelBarCtrl* complete_;
    CHistoryGraphCtrl* strengthGraph_;
    CHistoryGraphCtrl* qualityGraph_;
    CHistoryGraphCtrl* rateGraph_;
    QWidget* successPlaceholder_;
    CThresholdGraphCtrl* successGraph_ = nullptr;
    QLabel* spare_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* setup_;
    std::uint64_t seenSerial_ = 0;
    int seenThreshold_ = 0;
};

class ActiveSetupView final : public qt::DialogView {
  public:
    ActiveSetupView(CActiveModeSetupDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CActiveModeSetupDialog& setup_;
    QLineEdit* destination_;
    QCheckBox* continuous_;
    QCheckBox* skylane_;
    std::array<QLineEdit*, 4> edits_{};
    std::array<QSlider*, 4> sliders_{};
    std::array<QRadioButton*, 5> rates_{};
    QRadioButton* retriesNone_;
    QRadioButton* retriesDefault_;
    QRadioButton* unicast_;
    QRadioButton* multicast_;
};

// Sets a level meter to what the behaviour holds.
void applyMeter(CLevelBarCtrl& meter, const MeterState& state);

void registerLinkViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
