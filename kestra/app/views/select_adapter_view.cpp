/*
 * Lays out the adapter selection dialog at fixed positions: the top 100 pixels for the logo, then
 * a caption, a sorted list whose delegate expands tab stops, and a default OK button bound to
 * kIdOk. Changes of the current row go to the dialog's select, and double-clicks go to chooseLine.
 * sync refills the list from the dialog's lines under a signal blocker, so the refill and the
 * restored selection are not sent back to the dialog as user choices.
 */
#include "kestra/app/views/select_adapter_view.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/bitmaps.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Draws a line with its tab characters expanded to tab stops, as the list
// box of the dialog does.
class TabStopDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A copy lets the option's text be changed without touching the caller's option.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The style draws the background, the selection and the focus with an empty text; the text
        // is then drawn separately so that its tabs expand.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style != nullptr) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        }
        painter->save();
        // The pen follows the selection state, so the text stays readable on the highlight.
        painter->setPen(opt.palette.color((opt.state & QStyle::State_Selected) != 0
                                              ? QPalette::HighlightedText
                                              : QPalette::Text));
        QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
        // Tab stops fall every eight widths of 'x': if 'x' is 6 pixels wide, the stops are at 48,
        // 96, and so on.
        textOption.setTabStopDistance(painter->fontMetrics().horizontalAdvance(QLatin1Char('x')) *
                                      8.0);
        // A 3-pixel inset on each side keeps the text off the item's edges.
        painter->drawText(QRectF(opt.rect.adjusted(3, 0, -3, 0)), text, textOption);
        painter->restore();
    }
};

}  // namespace

SelectAdapterView::SelectAdapterView(CSelectAdapterDialog& logic, QWidget* parent)
    : DialogView(logic, parent), select_(logic) {
    setObjectName(qt::controlName(CSelectAdapterDialog::kDialogId));
    setWindowTitle(qt::toQString(CSelectAdapterDialog::kResourceTitle));
    const views::DialogUnits du(*this);
    // The dialog is 186 dialog units wide, but never narrower than 180 pixels.
    const int width = std::max(du.x(186), 180);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));
    auto* caption = new QLabel(qt::toQString(CSelectAdapterDialog::kListCaption), this);
    // Vertical positions are 100 pixels plus dialog units, keeping the first 100 pixels clear for
    // the logo.
    caption->setGeometry(du.x(7), 100, width - du.x(14), du.y(10));
    list_ = new QListWidget(this);
    list_->setObjectName(qt::controlName(CSelectAdapterDialog::kAdapterList));
    list_->setItemDelegate(new TabStopDelegate(list_));
    list_->setSortingEnabled(true);
    list_->setGeometry(du.x(7), 100 + du.y(12), width - du.x(14), du.y(40));
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(qt::controlName(desktop::kIdOk));
    ok->setDefault(true);
    // The button is centred: 50 units wide, at (width - 50 units) / 2.
    ok->setGeometry((width - du.x(50)) / 2, 100 + du.y(58), du.x(50), du.y(14));
    bindCommand(ok, desktop::kIdOk);
    // The height ends 7 units below the button, whose bottom is at 58 + 14 = 72 units.
    setFixedSize(width, 100 + du.y(79));

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { select_.select(row); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { select_.chooseLine(list_->row(item)); });
}

void SelectAdapterView::sync() {
    const QSignalBlocker block(list_);
    list_->clear();
    for (const std::string& line : select_.lines()) {
        list_->addItem(qt::toQString(line));
    }
    list_->setCurrentRow(select_.selected());
    const edition::Size size = select_.logoSize();
    logo_->setPixmap(
        QPixmap::fromImage(qt::loadBitmapFile(select_.logoFile(), QSize(size.width, size.height))));
    // The logo's position comes from the edition's small-logo rules for this width and logo size.
    logo_->setGeometry(edition::smallLogoLeft(width(), size), edition::smallLogoTop(size),
                       size.width, size.height);
}

}  // namespace corvex::kestra
