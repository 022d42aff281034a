/*
 * Builds the Qt window for the setup dialog and keeps it in step with the SetupDialog logic
 * object, which holds all the state. The constructor lays out the property list, a value editor
 * that is either a combo box or a line edit in the same spot, a block of switch buttons, and OK
 * and Cancel. Each control is named after its dialog id. User actions go to the logic first, then
 * sync() redraws the window from the logic with signals blocked, so the redraw does not feed back.
 * registerSetupDialogView lets the Qt desktop create this view for the dialog id.
 */
#include "ornis/views/setup_dialog_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::ornis {

namespace {

// These are the size of one switch button; the image inside it is 4 pixels smaller each way.
constexpr int kSwitchWidth = 16;
constexpr int kSwitchHeight = 32;

// One switch of the block ("IDB_BITMAP_OFF" up, "IDB_BITMAP_ON" down): a
// dark slot with a light slider at its top or its bottom.
QPixmap switchImage(bool on) {
    // The image is 12 by 28 and the slider is 13 high, drawn at y 2 when off and at y 13 when on.
    QPixmap image(kSwitchWidth - 4, kSwitchHeight - 4);
    image.fill(QColor(0x20, 0x20, 0x20));
    QPainter p(&image);
    const int knob = image.height() / 2 - 1;
    const QRect slider(2, on ? image.height() - knob - 2 : 2, image.width() - 4, knob);
    p.fillRect(slider, QColor(0xF0, 0xF0, 0xF0));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(slider.adjusted(0, 0, -1, -1));
    return image;
}

}  // namespace

SetupDialogView::SetupDialogView(SetupDialog& logic, QWidget* parent)
    : DialogView(logic, parent), setup_(logic) {
    setObjectName(qt::controlName(SetupDialog::kDialogId));
    setWindowTitle(qt::toQString(SetupDialog::kTitle));

    qt::plainLabel(this, QStringLiteral("Property:"), QRect(12, 10, 200, 18))
        ->setObjectName(qt::controlName(SetupDialog::kPropertyLabel));
    properties_ = new QListWidget(this);
    properties_->setObjectName(qt::controlName(SetupDialog::kPropertyList));
    properties_->setGeometry(12, 30, 220, 170);
    qt::plainLabel(this, QStringLiteral("Value:"), QRect(248, 10, 200, 18))
        ->setObjectName(qt::controlName(SetupDialog::kValueLabel));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(qt::controlName(SetupDialog::kValueEdit));
    edit_->setGeometry(248, 30, 200, 24);
    choices_ = new QComboBox(this);
    choices_->setObjectName(qt::controlName(SetupDialog::kValueList));
    choices_->setGeometry(248, 30, 200, 24);

    // The switch block, numbered 1 to 6, "O" above and "N" below.
    const int left = 262;
    const int top = 96;
    // The label on_ shows "O" level with the top of the switches, and off_ shows "N" near their
    // bottom.
    on_ = qt::plainLabel(this, QStringLiteral("O"), QRect(left - 18, top + 2, 14, 14));
    on_->setObjectName(qt::controlName(SetupDialog::kSwitchLabelOn));
    off_ = qt::plainLabel(this, QStringLiteral("N"),
                          QRect(left - 18, top + kSwitchHeight - 16, 14, 14));
    off_->setObjectName(qt::controlName(SetupDialog::kSwitchLabelOff));
    for (int i = 0; i < kSwitchCount; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(qt::controlName(SetupDialog::kFirstSwitch + i));
        // Switches sit 22 pixels apart, at x 262, 284 and so on.
        b->setGeometry(left + i * (kSwitchWidth + 6), top, kSwitchWidth, kSwitchHeight);
        b->setIconSize(QSize(kSwitchWidth - 4, kSwitchHeight - 4));
        b->setFlat(true);
        switches_[static_cast<std::size_t>(i)] = b;
        numbers_[static_cast<std::size_t>(i)] = qt::plainLabel(
            this, QString::number(i + 1),
            QRect(left + i * (kSwitchWidth + 6) + 4, top + kSwitchHeight + 2, 12, 14));
        // The last switch is bound to no command, and sync disables it as well, so it can never be
        // pressed.
        if (i + 1 < kSwitchCount) {
            bindCommand(b, SetupDialog::kFirstSwitch + i);
        }
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(qt::controlName(desktop::kIdOk));
    ok->setGeometry(464, 30, 80, 26);
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(qt::controlName(desktop::kIdCancel));
    cancel->setGeometry(464, 62, 80, 26);
    bindCommand(cancel, desktop::kIdCancel);
    setFixedSize(556, 212);

    connect(properties_, &QListWidget::currentRowChanged, this, [this](int row) {
        setup_.selectProperty(row);
        sync();
    });
    connect(choices_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        setup_.chooseChoice(index);
        sync();
    });
    // Typing passes the text to the logic without a sync, so the line edit is not rewritten under
    // the cursor.
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { setup_.setEditText(qt::fromQString(text)); });
}

void SetupDialogView::sync() {
    // The blockers stop the setCurrentRow and setCurrentIndex calls below from firing the
    // handlers, which would call back into the logic.
    const QSignalBlocker a(properties_), b(choices_), c(edit_);
    const auto names = setup_.propertyNames();
    // The list is rebuilt only when its count changes, so the items are not cleared on every sync.
    if (properties_->count() != static_cast<int>(names.size())) {
        properties_->clear();
        for (const auto& name : names) {
            properties_->addItem(qt::toQString(name));
        }
    }
    properties_->setCurrentRow(setup_.selectedProperty());

    const bool list = setup_.showsChoices();
    choices_->setVisible(list);
    edit_->setVisible(!list);
    if (list) {
        // The combo box is refilled when the property has changed since the last sync or the
        // choice count differs. shownProperty_ remembers which property it holds.
        if (shownProperty_ != setup_.selectedProperty() ||
            choices_->count() != static_cast<int>(setup_.choices().size())) {
            choices_->clear();
            for (const auto& choice : setup_.choices()) {
                choices_->addItem(qt::toQString(choice.text));
            }
        }
        // selectedChoice may be -1, which leaves the combo box with no current item.
        choices_->setCurrentIndex(setup_.selectedChoice());
    } else {
        const QString text = qt::toQString(setup_.editText());
        // The text is set only when it differs, so the cursor and selection survive while the user
        // types.
        if (edit_->text() != text) {
            edit_->setText(text);
        }
    }
    shownProperty_ = setup_.selectedProperty();

    const bool shown = setup_.switchesShown();
    on_->setVisible(shown);
    off_->setVisible(shown);
    for (int i = 0; i < kSwitchCount; ++i) {
        auto* b = switches_[static_cast<std::size_t>(i)];
        b->setVisible(shown);
        numbers_[static_cast<std::size_t>(i)]->setVisible(shown);
        const bool on = setup_.switchOn(i + 1);
        b->setIcon(QIcon(switchImage(on)));
        // The "on" property holds the switch state alongside the icon.
        b->setProperty("on", on);
        b->setEnabled(i + 1 < kSwitchCount);
    }
}

void registerSetupDialogView(qt::QtDesktop& desktop) {
    // The factory receives the logic as a generic dialog and casts it to SetupDialog, relying on
    // the id to guarantee the type.
    desktop.registerView(SetupDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<SetupDialogView>(static_cast<SetupDialog&>(logic), parent);
    });
}

}  // namespace corvex::ornis
