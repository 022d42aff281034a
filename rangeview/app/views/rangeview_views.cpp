/*
 * Builds the Qt widgets for RangeView's meter, Preferences, About and adapter-selection dialogs,
 * and keeps each one in step with its logic object. registerRangeViewViews tells the desktop which
 * view factory to call for each dialog id. Each view names its controls with qt::controlName of
 * their command ids, and passes user actions on through bindCommand or the logic's setters. The
 * logic object holds the state: sync() copies that state back into the widgets, and
 * PreferencesView's syncing_ flag stops the signals raised by that copy from being fed back.
 * MeterView renders the panes from the logic's last paint into MeterCanvas, which only draws what
 * it has been given.
 */
#include "rangeview/app/views/rangeview_views.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/qt/bitmaps.h"
#include "platform/qt/qt_text.h"

namespace corvex::rangeview {

// Each factory casts the generic Dialog to the logic type for its id. This is only correct if the
// desktop passes the dialog registered under that same id.
void registerRangeViewViews(qt::QtDesktop& desktop) {
    desktop.registerView(CMeterWindow::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<MeterView>(static_cast<CMeterWindow&>(logic), parent);
    });
    desktop.registerView(CPreferencesDialog::kDialogId, [](desktop::Dialog& logic,
                                                           QWidget* parent) {
        return std::make_unique<PreferencesView>(static_cast<CPreferencesDialog&>(logic), parent);
    });
    desktop.registerView(CAboutDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<AboutView>(static_cast<CAboutDialog&>(logic), parent);
    });
    desktop.registerView(CSelectAdapterDialog::kDialogId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<SelectAdapterView>(
                                 static_cast<CSelectAdapterDialog&>(logic), parent);
                         });
}

// ---- The meter window -------------------------------------------------------------------------

MeterCanvas::MeterCanvas(const panes::MeterPanes& panes, QWidget* parent)
    : QWidget(parent), panes_(panes) {
    // The tests find the canvas by this name.
    setObjectName(QStringLiteral("meter"));
    // paintEvent fills every pixel itself, so Qt does not need to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Stores the logo image and where to draw it. corner asks paintEvent to blank the kBarThickness
// square at x 0, y kBarLength.
void MeterCanvas::setLogo(QImage logo, const PaneRect& at, bool corner) {
    logo_ = std::move(logo);
    logoAt_ = at;
    corner_ = corner;
}

// The order is grey background, logo, corner square, then the panes. Panes are drawn last, so they
// cover the logo wherever the two overlap.
void MeterCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QColor grey = panes::toQColor(kBackground);
    p.fillRect(rect(), grey);
    if (!logo_.isNull()) {
        p.drawImage(logoAt_.x, logoAt_.y, logo_);
    }
    if (corner_) {
        p.fillRect(0, kBarLength, kBarThickness, kBarThickness, grey);
    }
    for (const auto& pane : panes_.panes()) {
        p.drawImage(pane->rect().x, pane->rect().y, pane->image());
    }
}

MeterView::MeterView(CMeterWindow& logic, QWidget* parent)
    : DialogView(logic, parent), meter_(logic) {
    setObjectName(qt::controlName(CMeterWindow::kDialogId));
    // There is no maximise button. Together with the fixed-size layout and the disabled size grip,
    // this means the window's size only follows its content.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menu"));
    // A native menu bar could move out of the window, which would change the window's height.
    menuBar_->setNativeMenuBar(false);
    layout->setMenuBar(menuBar_);
    for (const Menu& menu : meter_.menus()) {
        QMenu* m = menuBar_->addMenu(qt::toQString(menu.title));
        for (const MenuItem& item : menu.items) {
            // A menu item with empty text stands for a separator.
            if (item.text.empty()) {
                m->addSeparator();
                continue;
            }
            QAction* action = m->addAction(qt::toQString(item.text));
            // Named after the command id, which is how menuItem in the tests finds the action.
            action->setObjectName(qt::controlName(item.command));
            bindCommand(action, item.command);
        }
    }
    // The F1 action belongs to no menu. It only sends kHelpContents through its shortcut.
    auto* help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help);
    bindCommand(help, CMeterWindow::kHelpContents);
    canvas_ = new MeterCanvas(panes_, this);
    layout->addWidget(canvas_);
    // The content area has the computed size from the start, so that the
    // window is placed with its real size.
    const MeterLayout content = meter_.layout();
    canvas_->setFixedSize(content.contentWidth, content.contentHeight);
    layout->activate();
    // Gives the logic the available area of each screen as left, top, right, bottom. Right and
    // bottom are left + width and top + height, so a 1920x1080 screen at the origin gives {0, 0,
    // 1920, 1080}.
    meter_.setScreens([] {
        std::vector<desktop::Rect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect r = screen->availableGeometry();
            screens.push_back({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        }
        return screens;
    });
}

void MeterView::sync() {
    // Rendering happens only when paintCount has moved on, so a sync with no new paint just
    // repaints the canvas.
    if (meter_.paintCount() != painted_) {
        painted_ = meter_.paintCount();
        const MeterPaint& paint = meter_.lastPaint();
        panes_.render(paint);
        const std::string logo = meter_.logoFile();
        const PaneRect& at = paint.layout.logo;
        if (logo != logoFile_) {
            logoFile_ = logo;
        }
        // The logo is loaded again, at the size of the logo area, on each new paint.
        canvas_->setLogo(qt::loadBitmapFile(logoFile_, QSize(at.width, at.height)), at,
                         paint.layout.corner);
        // The size is changed only when the layout asks for a different one. activate() then
        // resizes the window at once, for example when the retry panes come or go.
        if (canvas_->size() != QSize(paint.layout.contentWidth, paint.layout.contentHeight)) {
            canvas_->setFixedSize(paint.layout.contentWidth, paint.layout.contentHeight);
            layout()->activate();
        }
    }
    canvas_->update();
}

// ---- Preferences ------------------------------------------------------------------------------

PreferencesView::PreferencesView(CPreferencesDialog& logic, QWidget* parent)
    : DialogView(logic, parent), prefs_(logic) {
    setObjectName(qt::controlName(CPreferencesDialog::kDialogId));
    auto* layout = new QVBoxLayout(this);

    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(QStringLiteral("Screen Updates Per Minute:"), this));
    rate_ = new QLineEdit(this);
    rate_->setObjectName(qt::controlName(CPreferencesDialog::kRateEdit));
    // Three characters hold the largest rate, 120.
    rate_->setMaxLength(3);
    rateRow->addWidget(rate_);
    layout->addLayout(rateRow);

    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QStringLiteral("Slower"), this));
    sliderRow->addWidget(new QLabel(QStringLiteral("1"), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(qt::controlName(CPreferencesDialog::kSlider));
    slider_->setRange(kFewestSamplesPerMinute, kMostSamplesPerMinute);
    slider_->setTickInterval(CPreferencesDialog::kSliderTicks);
    slider_->setTickPosition(QSlider::TicksBelow);
    sliderRow->addWidget(slider_, 1);
    sliderRow->addWidget(new QLabel(QStringLiteral("120"), this));
    sliderRow->addWidget(new QLabel(QStringLiteral("Faster"), this));
    layout->addLayout(sliderRow);

    tray_ = new QCheckBox(QStringLiteral("Display Icon in Systray when minimized"), this);
    tray_->setObjectName(qt::controlName(CPreferencesDialog::kTray));
    layout->addWidget(tray_);
    tips_ = new QGroupBox(QStringLiteral("Systray Icon Tool Tips"), this);
    tips_->setObjectName(qt::controlName(CPreferencesDialog::kToolTipGroup));
    auto* tipsLayout = new QVBoxLayout(tips_);
    const char* tipTexts[5] = {"Display Link Status", "Display Signal Strength",
                               "Display Signal Quality", "Display Tx Retry Rate",
                               "Display Rx Retry Rate"};
    for (int i = 0; i < 5; ++i) {
        tipButtons_[i] = new QRadioButton(QString::fromLatin1(tipTexts[i]), tips_);
        tipButtons_[i]->setObjectName(qt::controlName(CPreferencesDialog::kFirstToolTip + i));
        // Auto-exclusive is off, so Qt unchecks nothing by itself. sync() sets exactly one button
        // checked, the one matching prefs_.toolTip().
        tipButtons_[i]->setAutoExclusive(false);
        tipsLayout->addWidget(tipButtons_[i]);
        connect(tipButtons_[i], &QRadioButton::clicked, this, [this, i] {
            if (!syncing_) {
                prefs_.setToolTip(i);
            }
        });
    }
    layout->addWidget(tips_);
    retry_ = new QCheckBox(QStringLiteral("Display Tx and Rx Retry Rates"), this);
    retry_->setObjectName(qt::controlName(CPreferencesDialog::kRetryRates));
    layout->addWidget(retry_);
    history_ = new QCheckBox(QStringLiteral("Display History"), this);
    history_->setObjectName(qt::controlName(CPreferencesDialog::kHistory));
    layout->addWidget(history_);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* text;
        int id;
    } buttonList[] = {{"Defaults", CPreferencesDialog::kDefaults},
                      {"Cancel", desktop::kIdCancel},
                      {"OK", desktop::kIdOk}};
    for (const auto& b : buttonList) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(qt::controlName(b.id));
        // No button becomes the dialog's default when it has focus.
        button->setAutoDefault(false);
        bindCommand(button, b.id);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // textEdited fires only for user edits. valueChanged, however, also fires from setValue in
    // sync(), so it is the syncing_ guard that stops the echo.
    connect(rate_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!syncing_) {
            prefs_.setRateText(qt::fromQString(text));
        }
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!syncing_) {
            prefs_.setSlider(value);
        }
    });
    connect(tray_, &QCheckBox::clicked, this, [this](bool on) {
        if (!syncing_) {
            prefs_.setTray(on);
        }
    });
    connect(retry_, &QCheckBox::clicked, this, [this](bool on) {
        if (!syncing_) {
            prefs_.setRetryRates(on);
        }
    });
    connect(history_, &QCheckBox::clicked, this, [this](bool on) {
        if (!syncing_) {
            prefs_.setHistory(on);
        }
    });
}

void PreferencesView::sync() {
    syncing_ = true;
    // The text is compared first, so setText does not disturb the cursor while the user is typing
    // the same value.
    if (rate_->text() != qt::toQString(prefs_.rateText())) {
        rate_->setText(qt::toQString(prefs_.rateText()));
    }
    slider_->setValue(prefs_.slider());
    tray_->setChecked(prefs_.tray());
    tips_->setEnabled(prefs_.toolTipGroupEnabled());
    // A button is checked only when its index equals prefs_.toolTip(). A value outside 0 to 4
    // leaves all five unchecked.
    for (int i = 0; i < 5; ++i) {
        tipButtons_[i]->setEnabled(prefs_.toolTipChoiceEnabled(i));
        tipButtons_[i]->setChecked(prefs_.toolTip() == i);
    }
    retry_->setEnabled(prefs_.retryRatesEnabled());
    retry_->setChecked(prefs_.retryRates());
    history_->setChecked(prefs_.history());
    syncing_ = false;
}

// ---- About ------------------------------------------------------------------------------------

AboutView::AboutView(CAboutDialog& logic, QWidget* parent)
    : DialogView(logic, parent), about_(logic) {
    setObjectName(qt::controlName(CAboutDialog::kDialogId));
    auto* layout = new QVBoxLayout(this);
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("banner"));
    layout->addWidget(banner_);
    auto* version = new QLabel(qt::toQString(CAboutDialog::versionText()), this);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(qt::controlName(desktop::kIdOk));
    bindCommand(ok, desktop::kIdOk);
    layout->addWidget(ok);
}

// The banner is loaded again on every sync, at kBannerSize.
void AboutView::sync() {
    const QImage banner =
        qt::loadBitmapFile(about_.bannerFile(), QSize(kBannerSize.width, kBannerSize.height));
    banner_->setPixmap(QPixmap::fromImage(banner));
}

// ---- Adapter selection ------------------------------------------------------------------------

SelectAdapterView::SelectAdapterView(CSelectAdapterDialog& logic, QWidget* parent)
    : DialogView(logic, parent), select_(logic) {
    setObjectName(qt::controlName(CSelectAdapterDialog::kDialogId));
    auto* layout = new QVBoxLayout(this);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(qt::toQString(CSelectAdapterDialog::kListCaption), this));
    list_ = new QListWidget(this);
    list_->setObjectName(qt::controlName(CSelectAdapterDialog::kAdapterList));
    layout->addWidget(list_);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(qt::controlName(desktop::kIdOk));
    bindCommand(ok, desktop::kIdOk);
    layout->addWidget(ok);
    // The current row is passed on as the selection. sync() blocks the list's signals, so
    // rebuilding the list does not echo back here.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { select_.select(row); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { select_.chooseLine(list_->row(item)); });
}

void SelectAdapterView::sync() {
    // The blocker lifts itself when sync() returns.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const std::string& line : select_.lines()) {
        QString text = qt::toQString(line);
        // Each tab in the line becomes four spaces in the list text.
        text.replace(QLatin1Char('\t'), QStringLiteral("    "));
        list_->addItem(text);
    }
    list_->setCurrentRow(select_.selected());
    const edition::Size size = select_.logoSize();
    logo_->setPixmap(
        QPixmap::fromImage(qt::loadBitmapFile(select_.logoFile(), QSize(size.width, size.height))));
}

}  // namespace corvex::rangeview
