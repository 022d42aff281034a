// The status report's Qt view: the two report columns, the meter labels and
// the spacer, the two level meters, the rating box, OK and Help, each control
// carrying its identifier as its object name.
#pragma once

#include <QWidget>

#include "kestra/reports/status_dialog.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialog_view.h"

class QLabel;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

class CLevelBarCtrl;

class StatusView final : public qt::DialogView {
  public:
    StatusView(CStatusDialog& logic, QWidget* parent);
    void sync() override;

  private:
    static void apply(CLevelBarCtrl& meter, const MeterState& state);

    CStatusDialog& status_;
    QLabel* labels_;
    QLabel* values_;
    QLabel* meterLabels_;
    QLabel* spacer_;
    QLabel* ratingLabel_;
    qt::PaintedText* rating_;
    CLevelBarCtrl* upper_;
    CLevelBarCtrl* lower_;
    // What the view has written so far, by the behaviour's counts.
    int labelWrites_ = 0;
    int meterLabelWrites_ = 0;
    int ratingLabelWrites_ = 0;
};

void registerStatusView(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
