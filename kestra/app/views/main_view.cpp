/*
 * Mirrors a CMainDialog in a Qt window. The constructor builds a menu bar, an empty client widget
 * with a logo label over it, and a status bar with a stretching status pane and a clock pane. sync
 * pulls the menus, the logo file and the two status texts from the dialog, and rebuilds the menus
 * only when the dialog's menu revision has moved. Move and resize events report the frame
 * rectangle back to the dialog through windowChanged, and a resize also places the logo again.
 */
#include "kestra/app/views/main_view.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/bitmaps.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Dialog 102 is 335 x 254 dialog units.
constexpr int kWidthUnits = 335;
constexpr int kHeightUnits = 254;

}  // namespace

MainView::MainView(CMainDialog& logic, QWidget* parent) : DialogView(logic, parent), main_(logic) {
    setObjectName(qt::controlName(CMainDialog::kDialogId));
    setWindowTitle(QStringLiteral("Kestra"));
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("129"));
    // A non-native menu bar stays a widget inside this window, so its height is part of the layout
    // that placeLogo measures.
    menuBar_->setNativeMenuBar(false);
    layout->setMenuBar(menuBar_);

    auto* client = new QWidget(this);
    layout->addWidget(client, 1);
    // The logo is a child of the window but not of the layout, so only placeLogo's setGeometry
    // positions it, on top of the client widget.
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(qt::controlName(kStatusBarId));
    statusBar_->setSizeGripEnabled(false);
    statusPane_ = new QLabel(statusBar_);
    statusPane_->setObjectName(QStringLiteral("pane0"));
    statusPane_->setTextFormat(Qt::PlainText);
    clockPane_ = new QLabel(statusBar_);
    clockPane_->setObjectName(QStringLiteral("pane1"));
    clockPane_->setTextFormat(Qt::PlainText);
    // Stretch 1 gives the status pane all the spare width; the clock sits at the right as a
    // permanent widget, with the fixed width that sync sets.
    statusBar_->addWidget(statusPane_, 1);
    statusBar_->addPermanentWidget(clockPane_);
    layout->addWidget(statusBar_);

    const views::DialogUnits du(*this);
    // The template's size is the smallest the window starts with.
    setMinimumSize(du.size(kWidthUnits, kHeightUnits));
    // The window starts at exactly the template's size in this window's dialog units.
    resize(minimumSize());
}

void MainView::buildMenus() {
    // The old menus go once control is back in the event loop: a command of
    // one of them may be what asked for the new menu.
    for (QAction* old : menuBar_->actions()) {
        if (QMenu* menu = old->menu()) {
            menu->deleteLater();
        }
    }
    // clear only removes the actions from the bar; the menus themselves were queued for deletion
    // just above.
    menuBar_->clear();
    for (const Menu& menu : main_.menus()) {
        QMenu* m = menuBar_->addMenu(qt::toQString(menu.title));
        for (const MenuItem& item : menu.items) {
            if (item.separator()) {
                m->addSeparator();
                continue;
            }
            QAction* action = m->addAction(qt::toQString(item.text));
            action->setObjectName(qt::controlName(item.command));
            action->setEnabled(item.enabled);
            bindCommand(action, item.command);
        }
    }
    // Storing the revision after building means later syncs skip rebuilding until the dialog
    // reports a new one; the initial -1 makes the first sync build, unless the dialog also reports
    // -1.
    menuRevision_ = main_.menuRevision();
}

void MainView::placeLogo(bool afterResize) {
    const edition::Size size = main_.logoSize();
    // Before the window is shown the menu bar has no laid-out height, so the height of its size
    // hint is used instead.
    const int menuHeight =
        menuBar_->isVisible() ? menuBar_->height() : menuBar_->sizeHint().height();
    // The dialog positions the logo within the area below the menu bar, so the menu height is
    // added back to its y.
    const CMainDialog::Point at = main_.logoPosition(width(), height() - menuHeight, afterResize);
    logo_->setGeometry(at.x, menuHeight + at.y, size.width, size.height);
}

void MainView::sync() {
    if (main_.menuRevision() != menuRevision_) {
        buildMenus();
    }
    // The pixmap is reloaded only when the file name changes; the initially empty logoFile_ makes
    // the first non-empty name load.
    if (main_.logoFile() != logoFile_) {
        logoFile_ = main_.logoFile();
        const edition::Size size = main_.logoSize();
        logo_->setPixmap(
            QPixmap::fromImage(qt::loadBitmapFile(logoFile_, QSize(size.width, size.height))));
        placeLogo(resized_);
    }
    qt::setPlainText(statusPane_, main_.statusText());
    qt::setPlainText(clockPane_, main_.clockText());
    // Six pixels per character of the system font the window was drawn for:
    // one average character width of this window's font.
    const views::DialogUnits du(*this);
    // The dialog's pixel width is rescaled to this font: with a width of 60 and a character that
    // is 7 pixels wide here, 60 * 7 / 6 gives 70 pixels, taking kClockPixelsPerChar as 6.
    // Multiplying before dividing keeps the fraction.
    clockPane_->setFixedWidth(main_.clockPaneWidth() * du.x(4) / CMainDialog::kClockPixelsPerChar);
}

void MainView::windowChanged() {
    // Moves and resizes that happen before the window is shown are not reported to the dialog.
    if (!isVisible()) {
        return;
    }
    const QRect f = frameGeometry();
    // The rectangle is passed as left, top, right, bottom, with right and bottom one past the
    // frame's last pixel.
    main_.windowMoved({f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                      isMinimized());
}

void MainView::moveEvent(QMoveEvent* event) {
    DialogView::moveEvent(event);
    windowChanged();
}

void MainView::resizeEvent(QResizeEvent* event) {
    DialogView::resizeEvent(event);
    // The constructor's resize happens before show, so resized_ becomes true only on a resize made
    // while the window is visible.
    if (isVisible()) {
        resized_ = true;
    }
    placeLogo(resized_);
    windowChanged();
}

}  // namespace corvex::kestra
