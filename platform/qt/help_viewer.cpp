#include "platform/qt/help_viewer.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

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
    return "h" + QString::number(context, 16).toUpper();
}

void HelpViewer::showTopic(std::optional<std::uint32_t> context) {
    QUrl url = QUrl::fromLocalFile(file_);
    if (context) {
        url.setFragment(anchorFor(*context));
    }
    show();
    raise();
    activateWindow();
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

}  // namespace corvex::qt
