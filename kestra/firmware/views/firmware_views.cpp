/*
 * Builds the Qt window for the firmware progress dialog and registers it with the desktop under
 * the dialog's id. The view stores no progress of its own. It keeps a reference to the
 * CFirmwareProgressDialog logic, so the logic must outlive the view. Each sync() pulls the title,
 * percent text, bar position and finished flag from that logic. The OK button is bound to the
 * kIdOk command, so pressing it goes back to the logic rather than being handled here.
 */
#include "kestra/firmware/views/firmware_views.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "kestra/firmware/firmware_progress_dialog.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// The percent text above the bar, OK below it; the caption carries the
// load's stage and result.
class FirmwareProgressView final : public qt::DialogView {
  public:
    FirmwareProgressView(CFirmwareProgressDialog& logic, QWidget* parent)
        : DialogView(logic, parent), progress_(logic) {
        setObjectName(qt::controlName(CFirmwareProgressDialog::kDialogId));
        // Positions below are in dialog units, which du converts to pixels for this widget; the
        // window is fixed at 200 by 58 of them.
        const views::DialogUnits du(*this);
        percent_ = new QLabel(this);
        percent_->setObjectName(qt::controlName(CFirmwareProgressDialog::kPercentLabel));
        percent_->setTextFormat(Qt::PlainText);
        percent_->setAlignment(Qt::AlignCenter);
        percent_->setGeometry(du.rect(7, 7, 186, 10));
        bar_ = new QProgressBar(this);
        bar_->setObjectName(qt::controlName(CFirmwareProgressDialog::kBar));
        bar_->setRange(0, CFirmwareProgressDialog::kRangeMax);
        bar_->setTextVisible(false);
        bar_->setGeometry(du.rect(7, 20, 186, 12));
        ok_ = new QPushButton(QStringLiteral("OK"), this);
        ok_->setObjectName(qt::controlName(desktop::kIdOk));
        ok_->setGeometry(du.rect(75, 38, 50, 14));
        ok_->setDefault(true);
        bindCommand(ok_, desktop::kIdOk);
        setFixedSize(du.size(200, 58));
        // Filled once here so the controls show the logic's title, text and position before the
        // first repaint.
        sync();
    }

    // Everything is pulled from the logic on each call; OK stays disabled until
    // progress_.finished() is true.
    void sync() override {
        setWindowTitle(qt::toQString(progress_.title()));
        qt::setPlainText(percent_, progress_.label());
        bar_->setValue(progress_.position());
        ok_->setEnabled(progress_.finished());
    }

  private:
    CFirmwareProgressDialog& progress_;
    QLabel* percent_;
    QProgressBar* bar_;
    QPushButton* ok_;
};

}  // namespace

void registerFirmwareViews(qt::QtDesktop& desktop) {
    desktop.registerView(CFirmwareProgressDialog::kDialogId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             // The cast presumes that only CFirmwareProgressDialog objects are
                             // opened under kDialogId.
                             return std::make_unique<FirmwareProgressView>(
                                 static_cast<CFirmwareProgressDialog&>(logic), parent);
                         });
}

}  // namespace corvex::kestra
