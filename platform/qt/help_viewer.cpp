/*
 * Wraps a QTextBrowser in a dialog that shows one local HTML file. showTopic loads the file, or
 * only scrolls when the file is already loaded. The window becomes transient to the current modal
 * window when it shows, when it is blocked, and when that modal window is destroyed.
 */
#include "platform/qt/help_viewer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace corvex::qt {

HelpViewer::HelpViewer(const QString& file, const QString& title, QWidget* parent)
    : QDialog(parent), file_(file), browser_(new QTextBrowser(this)) {
    setWindowTitle(title);
    setObjectName("help");
    browser_->setObjectName("helpBrowser");
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(520, 420);
}

QString HelpViewer::anchorFor(std::uint32_t context) {
    // For example, context 0x1a2b gives the anchor "h1A2B", since QString::number writes
    // hexadecimal in lowercase.
    return "h" + QString::number(context, 16).toUpper();
}

void HelpViewer::showTopic(std::optional<std::uint32_t> context) {
    QUrl url = QUrl::fromLocalFile(file_);
    if (context) {
        url.setFragment(anchorFor(*context));
    }
    show();
    standBesideModalWindow();
    raise();
    activateWindow();
    browser_->setFocus();
    // The same file is already loaded, so the view moves within it instead of loading it again.
    if (browser_->source().matches(url, QUrl::RemoveFragment)) {
        if (context) {
            browser_->scrollToAnchor(url.fragment());
        } else {
            browser_->verticalScrollBar()->setValue(0);
        }
        return;
    }
    browser_->setSource(url);
}

bool HelpViewer::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Qt sends WindowBlocked when a newly opened modal window blocks this one, and the help window
    // then attaches itself to that window.
    if (event->type() == QEvent::WindowBlocked) {
        standBesideModalWindow();
    }
    return handled;
}

void HelpViewer::standBesideModalWindow() {
    // A modal window blocks every window but itself and its transients.
    QWindow* own = windowHandle();
    QWindow* modal = QGuiApplication::modalWindow();
    // Nothing to do without a native window or a modal window, or when this window already stands
    // with the modal one.
    if (own == nullptr || modal == nullptr || modal == own || own->transientParent() == modal) {
        return;
    }
    own->setTransientParent(modal);
    // When that window goes, the help window stands beside the modal window
    // below it; Qt would otherwise keep it blocked from then on.
    disconnect(ownerGone_);
    ownerGone_ = connect(modal, &QObject::destroyed, this, [this] { standBesideModalWindow(); });
}

}  // namespace corvex::qt
