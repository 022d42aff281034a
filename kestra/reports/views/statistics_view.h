// The statistics window's Qt view: the receive and transmit label and value
// columns side by side, Pause / Continue, Reset, Help and OK, each control
// carrying its identifier as its object name.
#pragma once

#include "kestra/reports/statistics_dialog.h"
#include "platform/qt/dialog_view.h"

class QLabel;
class QPushButton;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

class StatisticsView final : public qt::DialogView {
  public:
    StatisticsView(CStatisticsDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CStatisticsDialog& statistics_;
    QLabel* receiveLabels_;
    QLabel* receiveValues_;
    QLabel* transmitLabels_;
    QLabel* transmitValues_;
    QPushButton* pause_;
    // What the view has written so far, by the behaviour's counts.
    int receiveLabelWrites_ = 0;
    int transmitLabelWrites_ = 0;
};

void registerStatisticsView(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
