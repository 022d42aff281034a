/*
 * Builds the status report's fixed Qt layout in dialog units, widening or lengthening it when the
 * font needs more room, and copies the CStatusDialog behaviour's state into the controls on each
 * sync. The view holds no report data of its own: sync reads the behaviour's texts, meter states
 * and write counts. The label, meter label and rating label columns are rewritten only when their
 * counts have moved since the last sync, and the other controls every time. registerStatusView
 * ties this view to dialog 167 so the desktop builds it for that behaviour.
 */
#include "kestra/reports/status_view.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "kestra/controls/level_bar_ctrl.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Dialog 167 is 280 x 290 dialog units.
constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 290;
// The report's lines at most (the longest report, with its blank line).
constexpr int kReportLines = 29;
// The longest label; the label column is at least this wide in any font.
constexpr const char* kLongestLabel = "Associated Access Point IP Address";

}  // namespace

StatusView::StatusView(CStatusDialog& logic, QWidget* parent)
    : DialogView(logic, parent), status_(logic) {
    setObjectName(qt::controlName(CStatusDialog::kDialogId));
    const views::DialogUnits du(*this);
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    // The report area is never shorter than 209 dialog units, and grows to 29 line spacings when a
    // large font would not fit the longest report.
    const int reportHeight = std::max(du.y(209), kReportLines * lineHeight);
    const int below = du.y(7) + reportHeight + du.y(4);
    // The label column takes the wider of 116 units and the longest label plus a 2-unit gap, so
    // the value column never overlaps a label.
    const int labelWidth =
        std::max(du.x(116), QFontMetrics(font()).horizontalAdvance(kLongestLabel) + du.x(2));
    const int valuesLeft = du.x(7) + labelWidth;

    labels_ = qt::columnText(this, CStatusDialog::kLabels,
                             QRect(du.x(7), du.y(7), labelWidth, reportHeight));
    values_ = qt::columnText(this, CStatusDialog::kValues,
                             QRect(valuesLeft, du.y(7), du.x(153), reportHeight));
    // The meter label and spacer columns are five lines tall; the meters below sit on the second
    // and fourth of those lines.
    meterLabels_ = qt::columnText(this, CStatusDialog::kMeterLabels,
                                  QRect(du.x(7), below, du.x(110), 5 * lineHeight));
    spacer_ = qt::columnText(this, CStatusDialog::kSpacer,
                             QRect(du.x(117), below, du.x(8), 5 * lineHeight));
    // Each meter sits on its label's line.
    upper_ = new CLevelBarCtrl(this, CStatusDialog::kUpperMeter);
    upper_->setGeometry(du.x(123), below + lineHeight, du.x(95), lineHeight);
    lower_ = new CLevelBarCtrl(this, CStatusDialog::kLowerMeter);
    lower_->setGeometry(du.x(123), below + 3 * lineHeight, du.x(95), lineHeight);

    // The rating row starts 4 units below the five-line block, and its label is set 3 units lower
    // to sit level with the text of the 14-unit box.
    const int ratingTop = below + 5 * lineHeight + du.y(4);
    ratingLabel_ = qt::columnText(this, CStatusDialog::kRatingLabel,
                                  QRect(du.x(7), ratingTop + du.y(3), du.x(110), lineHeight));
    rating_ = new qt::PaintedText(this, CStatusDialog::kRatingBox);
    rating_->setGeometry(du.x(123), ratingTop, du.x(90), du.y(14));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(qt::controlName(desktop::kIdOk));
    ok->setDefault(true);
    // OK and Help share the meters' lines on the right.
    ok->setGeometry(du.x(223), below + lineHeight, du.x(50), du.y(14));
    bindCommand(ok, desktop::kIdOk);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(qt::controlName(CStatusDialog::kHelp));
    help->setGeometry(du.x(223), below + 3 * lineHeight, du.x(50), du.y(14));
    bindCommand(help, CStatusDialog::kHelp);

    // The fixed size is the 280 × 290 design unless the wider label column or the taller report
    // pushes the values' right edge or the rating row's bottom, plus a 7-unit margin, past it.
    setFixedSize(std::max(du.x(kWidthUnits), valuesLeft + du.x(153)),
                 std::max(du.y(kHeightUnits), ratingTop + du.y(14) + du.y(7)));
}

void StatusView::apply(CLevelBarCtrl& meter, const MeterState& state) {
    const LevelBar& bar = meter.bar();
    // The range is set only when it differs from the bar's current one; colours, text and
    // visibility are reapplied on every call.
    if (bar.lower != state.lower || bar.upper != state.upper) {
        meter.SetRange(state.lower, state.upper);
    }
    meter.SetStartColor(state.startColor);
    meter.SetEndColor(state.endColor);
    meter.SetBkColor(state.backgroundColor);
    meter.SetTextColor(state.textColor);
    meter.SetShowText(state.showText);
    meter.SetHidden(state.hidden);
    // dBm mode passes the magnitude along with the position, otherwise the position is shown as a
    // percent; both carry hasValue.
    if (state.dbmMode) {
        meter.SetDbm(state.position, state.dbmMagnitude, state.hasValue);
    } else {
        meter.SetPercent(state.position, state.hasValue);
    }
}

void StatusView::sync() {
    // The view's counts start at zero, so the first sync writes one of these parts only once the
    // behaviour has written it at least once.
    if (status_.labelWrites() != labelWrites_) {
        qt::setPlainText(labels_, status_.labels());
        labelWrites_ = status_.labelWrites();
    }
    if (status_.meterLabelWrites() != meterLabelWrites_) {
        qt::setPlainText(meterLabels_, status_.meterLabels());
        meterLabelWrites_ = status_.meterLabelWrites();
    }
    if (status_.ratingLabelWrites() != ratingLabelWrites_) {
        qt::setPlainText(ratingLabel_, status_.ratingLabel());
        ratingLabelWrites_ = status_.ratingLabelWrites();
    }
    // The values, spacer, meters and rating text are written on every sync, whatever changed.
    qt::setPlainText(values_, status_.values());
    qt::setPlainText(spacer_, status_.spacer());
    apply(*upper_, status_.upperMeter());
    apply(*lower_, status_.lowerMeter());
    rating_->setText(qt::toQString(status_.ratingText()));
}

void registerStatusView(qt::QtDesktop& desktop) {
    desktop.registerView(CStatusDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        // The cast relies on the desktop handing this factory only the behaviour registered under
        // dialog 167.
        return std::make_unique<StatusView>(static_cast<CStatusDialog&>(logic), parent);
    });
}

}  // namespace corvex::kestra
