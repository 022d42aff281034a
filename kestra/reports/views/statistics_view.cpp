/*
 * Builds the Qt window for the statistics report. It lays out four text columns side by side:
 * receive labels, receive values, transmit labels and transmit values. Below them is one row of
 * Pause, Reset, Help and OK buttons bound to their commands. Sizes start from dialog units but
 * grow to fit the widest texts in the current font. sync copies the CStatisticsDialog texts into
 * the columns, and registerStatisticsView lets the desktop create this view for that dialog id.
 */
#include "kestra/reports/views/statistics_view.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Dialog 168 is 382 x 264 dialog units.
constexpr int kWidthUnits = 382;
constexpr int kHeightUnits = 264;
// The longer column: its heading, the dashes, 21 counters and two up times.
constexpr int kColumnLines = 25;
// The widest texts of each column; a column is at least this wide in any font.
constexpr const char* kWidestReceiveLabel = "Total Up Time (days, hh:mm:ss)";
constexpr const char* kWidestTransmitLabel = "Packets Deferred Energy Detect";
// The widest value is the up time of 4294967295 seconds, the largest 32-bit count: 49710 days and
// 23295 seconds.
constexpr const char* kWidestValue = "=    49710 days, 06:28:15";

}  // namespace

StatisticsView::StatisticsView(CStatisticsDialog& logic, QWidget* parent)
    : DialogView(logic, parent), statistics_(logic) {
    setObjectName(qt::controlName(CStatisticsDialog::kDialogId));
    const views::DialogUnits du(*this);
    const QFontMetrics fm(font());
    // The columns are 224 units tall, or 25 lines of the current font when that is taller, so a
    // large font does not cut off the last counters.
    const int columnHeight = std::max(du.y(224), kColumnLines * fm.lineSpacing());
    // A label column keeps two characters' room before the "=" of its values.
    const int gap = du.x(8);
    // Each label column is at least 110 units wide and grows to fit its widest label plus the gap.
    const int rxLabelWidth = std::max(du.x(110), fm.horizontalAdvance(kWidestReceiveLabel) + gap);
    const int valueWidth = std::max(du.x(72), fm.horizontalAdvance(kWidestValue) + du.x(4));
    const int txLabelWidth = std::max(du.x(110), fm.horizontalAdvance(kWidestTransmitLabel) + gap);

    int x = du.x(7);
    const int top = du.y(7);
    receiveLabels_ = qt::columnText(this, CStatisticsDialog::kReceiveLabels,
                                    QRect(x, top, rxLabelWidth, columnHeight));
    x += rxLabelWidth;
    receiveValues_ = qt::columnText(this, CStatisticsDialog::kReceiveValues,
                                    QRect(x, top, valueWidth, columnHeight));
    // A 6-unit space separates the receive values from the transmit labels.
    x += valueWidth + du.x(6);
    transmitLabels_ = qt::columnText(this, CStatisticsDialog::kTransmitLabels,
                                     QRect(x, top, txLabelWidth, columnHeight));
    x += txLabelWidth;
    transmitValues_ = qt::columnText(this, CStatisticsDialog::kTransmitValues,
                                     QRect(x, top, valueWidth, columnHeight));
    // The window keeps its 382-unit width unless the columns plus a 7-unit margin need more.
    const int width = std::max(du.x(kWidthUnits), x + valueWidth + du.x(7));

    // The buttons in one row below the columns, OK on the right.
    const int buttonsTop = top + columnHeight + du.y(8);
    const int buttonWidth = du.x(50);
    const int buttonHeight = du.y(14);
    const int step = buttonWidth + du.x(10);
    // The first button's left edge is placed so that four buttons and three 10-unit gaps end 7
    // units from the right edge, which puts OK last.
    int bx = width - du.x(7) - 4 * buttonWidth - 3 * du.x(10);
    pause_ = qt::pushButton(this, "&Pause", CStatisticsDialog::kPause,
                            QRect(bx, buttonsTop, buttonWidth, buttonHeight));
    bindCommand(pause_, CStatisticsDialog::kPause);
    bx += step;
    bindCommand(qt::pushButton(this, "&Reset", CStatisticsDialog::kReset,
                               QRect(bx, buttonsTop, buttonWidth, buttonHeight)),
                CStatisticsDialog::kReset);
    bx += step;
    bindCommand(qt::pushButton(this, "&Help", CStatisticsDialog::kHelp,
                               QRect(bx, buttonsTop, buttonWidth, buttonHeight)),
                CStatisticsDialog::kHelp);
    bx += step;
    QPushButton* ok = qt::pushButton(this, "&OK", desktop::kIdOk,
                                     QRect(bx, buttonsTop, buttonWidth, buttonHeight));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);

    // The height grows past 264 units only when the buttons plus a 7-unit margin need more.
    setFixedSize(width, std::max(du.y(kHeightUnits), buttonsTop + buttonHeight + du.y(7)));
}

void StatisticsView::sync() {
    // A label column is rewritten only when the dialog's write counter differs from the count
    // cached here; the values and the Pause button text are written on every call.
    if (statistics_.receiveLabelWrites() != receiveLabelWrites_) {
        qt::setPlainText(receiveLabels_, statistics_.receiveLabels());
        receiveLabelWrites_ = statistics_.receiveLabelWrites();
    }
    if (statistics_.transmitLabelWrites() != transmitLabelWrites_) {
        qt::setPlainText(transmitLabels_, statistics_.transmitLabels());
        transmitLabelWrites_ = statistics_.transmitLabelWrites();
    }
    qt::setPlainText(receiveValues_, statistics_.receiveValues());
    qt::setPlainText(transmitValues_, statistics_.transmitValues());
    pause_->setText(qt::toQString(statistics_.pauseText()));
}

void registerStatisticsView(qt::QtDesktop& desktop) {
    desktop.registerView(CStatisticsDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        // The static_cast relies on the desktop passing the logic registered under this dialog id,
        // which is a CStatisticsDialog.
        return std::make_unique<StatisticsView>(static_cast<CStatisticsDialog&>(logic), parent);
    });
}

}  // namespace corvex::kestra
