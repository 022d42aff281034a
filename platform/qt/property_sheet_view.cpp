#include "platform/qt/property_sheet_view.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::qt {

PropertySheetView::PropertySheetView(desktop::PropertySheet& sheet, QtDesktop& desktop,
                                     QWidget* parent)
    : DialogView(sheet, parent), sheet_(sheet), desktop_(desktop) {
    setObjectName(controlName(sheet.dialogId()));
    setWindowTitle(toQString(sheet.title()));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    // Every page's tab in sight: the sheet is as wide as its tabs need.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(controlName(desktop::kIdOk));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(controlName(desktop::kIdCancel));
    bindCommand(ok_, desktop::kIdOk);
    bindCommand(cancel_, desktop::kIdCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    // The sheet is as large as its largest page; a larger page put in while
    // it runs makes it grow, and it never shrinks below what it showed.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    followPages();
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheetView::tabClicked);
}

DialogView* PropertySheetView::pageView(const desktop::PropertyPage& page) const {
    const auto it = std::find_if(pages_.begin(), pages_.end(),
                                 [&](const PageTab& t) { return t.page == &page; });
    return it != pages_.end() ? it->view.data() : nullptr;
}

PropertySheetView::PageTab PropertySheetView::makeTab(desktop::PropertyPage& page) {
    PageTab tab;
    tab.page = &page;
    if (std::unique_ptr<DialogView> view = desktop_.makePageView(page, tabs_)) {
        tab.view = view.get();
        tab.widget = view.release();  // the tab widget owns it from here
    } else {
        // The tab still stands for the page, so that tabs and pages keep
        // the same order.
        tab.widget = new QWidget(tabs_);
    }
    return tab;
}

void PropertySheetView::followPages() {
    const QSignalBlocker block(tabs_);
    bool moved = false;
    std::vector<PageTab> next;
    for (desktop::PropertyPage* page : sheet_.pages()) {
        const auto kept = std::find_if(pages_.begin(), pages_.end(), [&](const PageTab& t) {
            return t.page == page && !t.widget.isNull();
        });
        next.push_back(kept != pages_.end() ? *kept : makeTab(*page));
    }
    for (const PageTab& old : pages_) {
        const bool stays = std::any_of(next.begin(), next.end(),
                                       [&](const PageTab& t) { return t.widget == old.widget; });
        if (!stays && !old.widget.isNull()) {
            tabs_->removeTab(tabs_->indexOf(old.widget.data()));
            moved = true;
            old.widget->hide();
            // Out of the sheet at once, so that nothing finds its controls
            // any more; deleted later, as the page may be taken out from a
            // handler of its own view.
            old.widget->setParent(nullptr);
            old.widget->deleteLater();
        }
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        QWidget* widget = next[i].widget.data();
        const int at = static_cast<int>(i);
        const QString caption = toQString(next[i].page->caption());
        const int now = tabs_->indexOf(widget);
        if (now != at) {
            if (now >= 0) {
                tabs_->removeTab(now);
            }
            tabs_->insertTab(at, widget, caption);
            moved = true;
        } else if (tabs_->tabText(at) != caption) {
            tabs_->setTabText(at, caption);
        }
    }
    pages_ = std::move(next);
    if (moved && layout() != nullptr) {
        // At once, so that a larger page is never shown cut off.
        layout()->activate();
    }
}

void PropertySheetView::sync() {
    followPages();
    desktop::PropertyPage* active = sheet_.activePage();
    if (active == nullptr) {
        return;
    }
    const int index = static_cast<int>(sheet_.indexOf(*active));
    if (tabs_->currentIndex() != index) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(index);
    }
    if (DialogView* view = pageView(*active)) {
        view->sync();
    }
}

void PropertySheetView::tabClicked(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) {
        return;
    }
    desktop::PropertyPage& wanted = *pages_[static_cast<std::size_t>(index)].page;
    // The tab bar has switched already. The page shown stays in view while
    // it checks its fields (and shows its message), until the sheet moves on.
    if (desktop::PropertyPage* active = sheet_.activePage()) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(static_cast<int>(sheet_.indexOf(*active)));
    }
    sheet_.showPage(wanted);
    sync();
}

void registerPropertySheetView(QtDesktop& qtDesktop, int dialogId) {
    qtDesktop.registerView(dialogId, [&qtDesktop](desktop::Dialog& dialog, QWidget* parent) {
        auto* sheet = dynamic_cast<desktop::PropertySheet*>(&dialog);
        if (sheet == nullptr) {
            std::fprintf(stderr, "%s: dialog %d is not a property sheet\n",
                         qtDesktop.programName().c_str(), dialog.dialogId());
            return std::unique_ptr<DialogView>();
        }
        return std::unique_ptr<DialogView>(
            std::make_unique<PropertySheetView>(*sheet, qtDesktop, parent));
    });
}

}  // namespace corvex::qt
