/*
 * Builds the Qt windows for Lockly's dialog behaviours and registers a factory for each one under
 * its dialog id. Each constructor places controls at fixed positions, names them after the
 * behaviour's control ids, sends text edits straight to the behaviour's setters and routes buttons
 * and menu items through bindCommand. Views whose content changes override sync, which copies the
 * behaviour's state back into the controls; during this, signals are blocked wherever changing a
 * control would otherwise send the change back. registerLocklyViews must run before the desktop
 * shows any of these dialogs.
 */
#include "lockly/app/views/lockly_views.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "adapter/card/progress_dialog.h"
#include "adapter/card/select_adapter.h"
#include "lockly/core/key_entry_dialog.h"
#include "lockly/core/main_dialog.h"
#include "lockly/core/password_dialogs.h"
#include "platform/qt/bitmaps.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::lockly {

namespace {

// A fixed caption whose '&' marks the key that moves to `buddy`.
QLabel* mnemonic(QWidget* parent, const char* caption, QWidget* buddy, const QRect& where) {
    // The label gets no object name, so only the control it points to can be found by id. setBuddy
    // makes the Alt key for the '&' letter move focus to that control.
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    l->setGeometry(where);
    l->setBuddy(buddy);
    return l;
}

// Text is hidden as it is typed, and input stops at kMaxPasswordLength characters.
QLineEdit* passwordBox(QWidget* parent, int id, const QRect& where) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(qt::controlName(id));
    box->setEchoMode(QLineEdit::Password);
    box->setMaxLength(static_cast<int>(kMaxPasswordLength));
    box->setGeometry(where);
    return box;
}

// A banner bitmap in a label, scaled to the width it is given.
QLabel* banner(QWidget* parent, const std::string& file, const QRect& where) {
    // The bitmap is loaded at the label's size, so any scaling happens in loadBitmapFile. The
    // label is named "banner", not by an id.
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("banner"));
    l->setGeometry(where);
    l->setAlignment(Qt::AlignCenter);
    const QImage image = qt::loadBitmapFile(file, where.size());
    l->setPixmap(QPixmap::fromImage(image));
    return l;
}

// F1 sends the help command.
void bindHelp(qt::DialogView& view) {
    // The shortcut is a child of the view, so it is deleted with the view, and the lambda's
    // reference to the view stays valid for as long as the shortcut exists.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &view);
    QObject::connect(f1, &QShortcut::activated, &view,
                     [&view] { view.logic().onCommand(kHelpCommand); });
}

// ---- The password prompt ------------------------------------------------------------------

class PasswordView final : public qt::DialogView {
  public:
    // There is no sync override: the title and text lines are read once here. The password reaches
    // the behaviour only through textEdited, on every user edit, and F1 is not bound in this
    // window.
    PasswordView(CPasswordDialog& logic, QWidget* parent) : DialogView(logic, parent) {
        setObjectName(qt::controlName(CPasswordDialog::kDialogId));
        setWindowTitle(qt::toQString(logic.title()));
        banner(this, logic.bannerFile(), QRect(10, 10, 300, 60));
        qt::plainLabel(this, qt::toQString(logic.versionLine()), QRect(10, 76, 300, 18),
                       Qt::AlignCenter)
            ->setObjectName(qt::controlName(CPasswordDialog::kVersionLine));
        qt::plainLabel(this, qt::toQString(logic.promptLine()), QRect(10, 98, 300, 18))
            ->setObjectName(qt::controlName(CPasswordDialog::kPromptLine));
        auto* box = passwordBox(this, CPasswordDialog::kPassword, QRect(92, 124, 218, 22));
        mnemonic(this, "&Password:", box, QRect(10, 124, 80, 22));
        connect(box, &QLineEdit::textEdited, this,
                [&logic](const QString& t) { logic.setPassword(qt::fromQString(t)); });
        auto* ok = qt::pushButton(this, "OK", desktop::kIdOk, QRect(150, 158, 76, 26));
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        bindCommand(qt::pushButton(this, "Cancel", desktop::kIdCancel, QRect(234, 158, 76, 26)),
                    desktop::kIdCancel);
        setFixedSize(320, 196);
        // Focus starts in the password box, so the user can type without clicking.
        box->setFocus();
    }
};

// ---- Change password ----------------------------------------------------------------------

class ChangePasswordView final : public qt::DialogView {
  public:
    ChangePasswordView(CChangePasswordDialog& logic, QWidget* parent) : DialogView(logic, parent) {
        setObjectName(qt::controlName(CChangePasswordDialog::kDialogId));
        setWindowTitle(qt::toQString(logic.title()));
        const char* captions[] = {
            "&Existing Password:", "&New Password:", "&Confirm New Password:"};
        const int ids[] = {CChangePasswordDialog::kExisting, CChangePasswordDialog::kNew,
                           CChangePasswordDialog::kConfirm};
        // The rows are 32 pixels apart: for i = 2, both the box and its caption sit at y = 12 + 64
        // = 76. The lambda captures i by value to choose which setter it calls.
        for (int i = 0; i < 3; ++i) {
            auto* box = passwordBox(this, ids[i], QRect(162, 12 + 32 * i, 180, 22));
            mnemonic(this, captions[i], box, QRect(10, 12 + 32 * i, 150, 22));
            connect(box, &QLineEdit::textEdited, this, [&logic, i](const QString& t) {
                const std::string text = qt::fromQString(t);
                if (i == 0) {
                    logic.setExisting(text);
                } else if (i == 1) {
                    logic.setNew(text);
                } else {
                    logic.setConfirm(text);
                }
            });
        }
        auto* ok = qt::pushButton(this, "OK", desktop::kIdOk, QRect(182, 112, 76, 26));
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        bindCommand(qt::pushButton(this, "Cancel", desktop::kIdCancel, QRect(266, 112, 76, 26)),
                    desktop::kIdCancel);
        bindHelp(*this);
        setFixedSize(352, 150);
    }
};

// ---- About ----------------------------------------------------------------------------------

class AboutView final : public qt::DialogView {
  public:
    // The title, banner and lines are read once from the behaviour's fields; the view has no sync.
    AboutView(CLocklyAboutDialog& logic, QWidget* parent) : DialogView(logic, parent) {
        setObjectName(qt::controlName(CLocklyAboutDialog::kDialogId));
        setWindowTitle(qt::toQString(logic.title));
        banner(this, logic.bannerFile, QRect(10, 10, 280, 80));
        qt::plainLabel(this, qt::toQString(logic.nameLine), QRect(10, 96, 280, 18),
                       Qt::AlignCenter);
        qt::plainLabel(this, qt::toQString(logic.versionLine), QRect(10, 116, 280, 18),
                       Qt::AlignCenter);
        auto* ok = qt::pushButton(this, "OK", desktop::kIdOk, QRect(112, 144, 76, 26));
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        setFixedSize(300, 182);
    }
};

// ---- The progress window ---------------------------------------------------------------------

class ProgressView final : public qt::DialogView {
  public:
    ProgressView(CProgressDialog& logic, QWidget* parent)
        : DialogView(logic, parent), progress_(logic) {
        setObjectName(qt::controlName(CProgressDialog::kDialogId));
        percent_ = qt::plainLabel(this, QString(), QRect(10, 10, 300, 20), Qt::AlignCenter);
        percent_->setObjectName(qt::controlName(CProgressDialog::kPercentLabel));
        bar_ = new QProgressBar(this);
        bar_->setObjectName(qt::controlName(CProgressDialog::kBar));
        bar_->setRange(0, CProgressDialog::kRangeMax);
        bar_->setTextVisible(false);
        bar_->setGeometry(10, 36, 300, 20);
        ok_ = qt::pushButton(this, "OK", desktop::kIdOk, QRect(122, 66, 76, 26));
        bindCommand(ok_, desktop::kIdOk);
        setFixedSize(320, 102);
    }
    // The bar's range is 0 to kRangeMax, set in the constructor. OK stays disabled until the
    // behaviour reports that it has finished.
    void sync() override {
        setWindowTitle(qt::toQString(progress_.title()));
        qt::setPlainText(percent_, progress_.label());
        bar_->setValue(progress_.position());
        ok_->setEnabled(progress_.finished());
    }

  private:
    CProgressDialog& progress_;
    QLabel* percent_;
    QProgressBar* bar_;
    QPushButton* ok_;
};

// ---- The adapter selection dialog in Lockly's look ---------------------------------------

class SelectAdapterView final : public qt::DialogView {
  public:
    // The object name comes from logic.dialogId() instead of a constant; registerLocklyViews
    // registers this view under 135.
    SelectAdapterView(CSelectAdapterDialog& logic, QWidget* parent)
        : DialogView(logic, parent), select_(logic) {
        setObjectName(qt::controlName(logic.dialogId()));
        banner_ = new QLabel(this);
        banner_->setGeometry(10, 10, 300, 70);
        qt::plainLabel(this, qt::toQString(CSelectAdapterDialog::kListCaption),
                       QRect(10, 86, 300, 18));
        list_ = new QListWidget(this);
        list_->setObjectName(qt::controlName(CSelectAdapterDialog::kAdapterList));
        list_->setGeometry(10, 106, 300, 80);
        connect(list_, &QListWidget::currentRowChanged, this,
                [this](int row) { select_.select(row); });
        connect(list_, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { select_.chooseLine(list_->row(item)); });
        auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, QRect(234, 194, 76, 26));
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        setFixedSize(320, 230);
    }
    // The logo is reloaded at the banner's size on every sync. The list is rebuilt with its
    // signals blocked. Without the blocker, clear() would report row -1 and each addItem could
    // report a new row, and all of these would be passed to select_.select.
    void sync() override {
        setWindowTitle(qt::toQString(select_.title()));
        banner_->setPixmap(
            QPixmap::fromImage(qt::loadBitmapFile(select_.logoFile(), banner_->size())));
        const QSignalBlocker block(list_);
        list_->clear();
        for (const std::string& line : select_.lines()) {
            list_->addItem(qt::toQString(line));
        }
        list_->setCurrentRow(select_.selected());
    }

  private:
    CSelectAdapterDialog& select_;
    QLabel* banner_;
    QListWidget* list_;
};

// ---- The key entry dialog --------------------------------------------------------------------

class KeyEntryView final : public qt::DialogView {
  public:
    // Key rows are 30 pixels apart starting at y = 68, so the fourth row (k = 3) is at y = 158.
    // The transmit group and each row's pair of size buttons are non-exclusive, so a button's
    // checked state comes only from the behaviour in sync.
    KeyEntryView(CKeyEntryDialog& logic, QWidget* parent)
        : DialogView(logic, parent), keys_(logic) {
        setObjectName(qt::controlName(CKeyEntryDialog::kDialogId));
        setWindowTitle(qt::toQString(CKeyEntryDialog::kCaption));
        heading_ = qt::plainLabel(this, QString(), QRect(10, 8, 520, 20), Qt::AlignCenter);
        heading_->setObjectName(qt::controlName(CKeyEntryDialog::kHeading));
        qt::plainLabel(this, QStringLiteral("Already\nSet ?"), QRect(10, 30, 50, 34),
                       Qt::AlignCenter);
        qt::plainLabel(this, QStringLiteral("Transmit\nKey"), QRect(62, 30, 60, 34),
                       Qt::AlignCenter);
        qt::plainLabel(this, QStringLiteral("WEP Key Size"), QRect(420, 30, 110, 18),
                       Qt::AlignCenter);
        qt::plainLabel(this, QStringLiteral("40"), QRect(430, 48, 40, 16), Qt::AlignCenter);
        qt::plainLabel(this, QStringLiteral("128"), QRect(478, 48, 40, 16), Qt::AlignCenter);
        transmit_ = new QButtonGroup(this);
        transmit_->setExclusive(false);  // the behaviour chooses; -1 shows none
        for (int k = 0; k < kKeys; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const int y = 68 + 30 * k;
            set_[i] = new QCheckBox(this);
            set_[i]->setObjectName(qt::controlName(CKeyEntryDialog::kSetBoxes[i]));
            set_[i]->setGeometry(28, y, 20, 22);
            // This box only shows whether the key is already set; the user cannot change it.
            set_[i]->setEnabled(false);
            tx_[i] = new QRadioButton(this);
            tx_[i]->setObjectName(qt::controlName(CKeyEntryDialog::kTransmitButtons[i]));
            tx_[i]->setGeometry(84, y, 20, 22);
            transmit_->addButton(tx_[i]);
            // The transmit and size buttons send their own control ids as commands; the behaviour
            // handles them and sync shows the result.
            bindCommand(tx_[i], CKeyEntryDialog::kTransmitButtons[i]);
            qt::plainLabel(this, QStringLiteral("WEP Key %1:").arg(k + 1), QRect(124, y, 80, 22));
            text_[i] = new QLineEdit(this);
            text_[i]->setObjectName(qt::controlName(CKeyEntryDialog::kKeyBoxes[i]));
            text_[i]->setMaxLength(static_cast<int>(CKeyEntryDialog::kMaxKeyText));
            text_[i]->setGeometry(206, y, 210, 22);
            connect(text_[i], &QLineEdit::textEdited, this,
                    [this, k](const QString& t) { keys_.setKeyText(k, qt::fromQString(t)); });
            auto* group = new QButtonGroup(this);
            group->setExclusive(false);
            for (int s = 0; s < 2; ++s) {
                auto* b = new QRadioButton(this);
                b->setObjectName(qt::controlName(CKeyEntryDialog::kSizeButtons[i][s]));
                b->setGeometry(442 + 48 * s, y, 20, 22);
                group->addButton(b);
                bindCommand(b, CKeyEntryDialog::kSizeButtons[i][s]);
                size_[i][static_cast<std::size_t>(s)] = b;
            }
        }
        auto* type = new QGroupBox(QStringLiteral("WEP Key Type:"), this);
        type->setGeometry(10, 190, 250, 50);
        temporary_ = new QRadioButton(QStringLiteral("Temporary"), type);
        temporary_->setObjectName(qt::controlName(CKeyEntryDialog::kTemporary));
        temporary_->setGeometry(10, 22, 100, 20);
        persistent_ = new QRadioButton(QStringLiteral("Persistent"), type);
        persistent_->setObjectName(qt::controlName(CKeyEntryDialog::kPersistent));
        persistent_->setGeometry(124, 22, 110, 20);
        bindCommand(temporary_, CKeyEntryDialog::kTemporary);
        bindCommand(persistent_, CKeyEntryDialog::kPersistent);
        note_ = qt::plainLabel(this, QString(), QRect(10, 246, 520, 18));
        note_->setObjectName(qt::controlName(CKeyEntryDialog::kNote));
        auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, QRect(370, 200, 76, 26));
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        bindCommand(qt::pushButton(this, "&Cancel", desktop::kIdCancel, QRect(454, 200, 76, 26)),
                    desktop::kIdCancel);
        bindHelp(*this);
        setFixedSize(540, 272);
    }

    void sync() override {
        qt::setPlainText(heading_, keys_.heading());
        qt::setPlainText(note_, keys_.note());
        const bool four = keys_.keysTwoToFourEnabled();
        for (int k = 0; k < kKeys; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // Signals on the row's buttons and box are blocked, so the setChecked and setText
            // calls below are not fed back into the bindings.
            const QSignalBlocker a(tx_[i]), b(size_[i][0]), c(size_[i][1]), d(text_[i]);
            set_[i]->setChecked(keys_.keySet(k));
            tx_[i]->setEnabled(four);
            tx_[i]->setChecked(keys_.transmit() == k);
            // Key 1 can always be edited; keys 2 to 4 only when the behaviour enables them. The
            // 128-bit button also needs size128Enabled.
            const bool usable = k == 0 || four;
            text_[i]->setEnabled(usable);
            const QString text = qt::toQString(keys_.keyText(k));
            // setText is called only when the text differs, because setText moves the cursor to
            // the end, which would disturb someone who is typing.
            if (text_[i]->text() != text) {
                text_[i]->setText(text);
            }
            size_[i][0]->setEnabled(usable);
            size_[i][1]->setEnabled(usable && keys_.size128Enabled());
            size_[i][0]->setChecked(keys_.size(k) == kSize40);
            size_[i][1]->setChecked(keys_.size(k) == kSize128);
        }
        // Both buttons show one flag, so exactly one of them is checked.
        const QSignalBlocker e(temporary_), f(persistent_);
        temporary_->setChecked(!keys_.persistent());
        persistent_->setChecked(keys_.persistent());
    }

  private:
    CKeyEntryDialog& keys_;
    QLabel* heading_;
    QLabel* note_;
    QButtonGroup* transmit_;
    std::array<QCheckBox*, kKeys> set_{};
    std::array<QRadioButton*, kKeys> tx_{};
    std::array<QLineEdit*, kKeys> text_{};
    std::array<std::array<QRadioButton*, 2>, kKeys> size_{};
    QRadioButton* temporary_;
    QRadioButton* persistent_;
};

// ---- The main window -------------------------------------------------------------------------

class MainView final : public qt::DialogView {
  public:
    // The menu bar is kept inside the window, not made native, so it stays a child that can be
    // found by name. The About item starts with no text; sync fills it in from aboutItem.
    MainView(CLocklyMainDialog& logic, QWidget* parent) : DialogView(logic, parent), main_(logic) {
        setObjectName(qt::controlName(CLocklyMainDialog::kDialogId));
        auto* layout = new QVBoxLayout(this);
        auto* menuBar = new QMenuBar(this);
        menuBar->setObjectName(qt::controlName(CLocklyMainDialog::kMenuId));
        menuBar->setNativeMenuBar(false);
        layout->setMenuBar(menuBar);
        QMenu* commands = menuBar->addMenu(QStringLiteral("&Commands"));
        item(commands, "&Change Password...", CLocklyMainDialog::kChangePassword);
        commands->addSeparator();
        item(commands, "Enter &WEP key...", CLocklyMainDialog::kEnterKey);
        commands->addSeparator();
        item(commands, "E&xit", CLocklyMainDialog::kExit);
        QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
        item(help, "&Contents", CLocklyMainDialog::kHelpContents);
        help->addSeparator();
        about_ = item(help, "", CLocklyMainDialog::kAbout);
        adapter_ = new QLabel(this);
        adapter_->setObjectName(qt::controlName(CLocklyMainDialog::kAdapterBlock));
        adapter_->setTextFormat(Qt::PlainText);
        adapter_->setMinimumSize(380, 64);
        adapter_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        keys_ = new QLabel(this);
        keys_->setObjectName(qt::controlName(CLocklyMainDialog::kKeyBlock));
        keys_->setTextFormat(Qt::PlainText);
        keys_->setMinimumSize(380, 110);
        keys_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(adapter_);
        layout->addWidget(keys_);
        bindHelp(*this);
    }

    void sync() override {
        about_->setText(qt::toQString(main_.aboutItem()));
        qt::setPlainText(adapter_, main_.adapterText());
        qt::setPlainText(keys_, main_.keyText());
    }

  private:
    // Each action is named after its id, so it can be found among the menu's actions, and
    // bindCommand sends that id to the behaviour when the action is triggered.
    QAction* item(QMenu* menu, const char* text, int id) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(qt::controlName(id));
        bindCommand(action, id);
        return action;
    }

    CLocklyMainDialog& main_;
    QAction* about_;
    QLabel* adapter_;
    QLabel* keys_;
};

// The factory casts the generic Dialog to Logic. This is correct only when the id it is registered
// under belongs to a dialog of that type.
template <typename View, typename Logic>
qt::QtDesktop::ViewFactory factory() {
    return [](desktop::Dialog& logic, QWidget* parent) -> std::unique_ptr<qt::DialogView> {
        return std::make_unique<View>(static_cast<Logic&>(logic), parent);
    };
}

}  // namespace

// Sets the grey window background and black text for the whole application.
void applyDialogColours(QApplication& application) {
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    application.setPalette(palette);
}

// Each dialog id is paired with its view's factory.
void registerLocklyViews(qt::QtDesktop& desktop) {
    desktop.registerView(CPasswordDialog::kDialogId, factory<PasswordView, CPasswordDialog>());
    desktop.registerView(CChangePasswordDialog::kDialogId,
                         factory<ChangePasswordView, CChangePasswordDialog>());
    desktop.registerView(CLocklyMainDialog::kDialogId, factory<MainView, CLocklyMainDialog>());
    desktop.registerView(CKeyEntryDialog::kDialogId, factory<KeyEntryView, CKeyEntryDialog>());
    desktop.registerView(CLocklyAboutDialog::kDialogId, factory<AboutView, CLocklyAboutDialog>());
    desktop.registerView(CProgressDialog::kDialogId, factory<ProgressView, CProgressDialog>());
    desktop.registerView(135, factory<SelectAdapterView, CSelectAdapterDialog>());
}

}  // namespace corvex::lockly
