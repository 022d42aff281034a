// The view of any property sheet: its pages as the tabs of a QTabWidget, each
// shown by the view the program registered for the page's resource number,
// with OK and Cancel below (no Apply). Escape and the close box are Cancel.
//
// The sheet decides everything: a tab the user clicks is only a request to
// show that page, which the page shown may refuse (it then keeps its tab,
// and its field gets the focus). The tabs follow the sheet's pages while it
// runs: pages taken out lose their tab, pages put in get one, and the views
// of the pages that stay are kept with what they show.
#pragma once

#include <QPointer>

#include <vector>

#include "platform/desktop.h"
#include "platform/qt/dialog_view.h"

class QPushButton;
class QTabWidget;

namespace corvex::qt {

class QtDesktop;

class PropertySheetView final : public DialogView {
    Q_OBJECT
  public:
    PropertySheetView(desktop::PropertySheet& sheet, QtDesktop& desktop, QWidget* parent);

    // The tabs follow the sheet's pages, the sheet's page is current, and
    // the view of that page shows its page again (taking its focus request).
    void sync() override;

    QTabWidget* tabs() const { return tabs_; }
    // The view showing `page` while the page is in the sheet, else nothing.
    DialogView* pageView(const desktop::PropertyPage& page) const;

  private:
    struct PageTab {
        desktop::PropertyPage* page = nullptr;
        QPointer<QWidget> widget;   // the tab's widget: the page's view, or a blank
        QPointer<DialogView> view;  // the page's view; nothing when none is registered
    };

    // The tab of each page of the sheet, in the sheet's order; tabs of pages
    // that left go (their views with them).
    void followPages();
    PageTab makeTab(desktop::PropertyPage& page);
    void tabClicked(int index);

    desktop::PropertySheet& sheet_;
    QtDesktop& desktop_;
    QTabWidget* tabs_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<PageTab> pages_;  // in tab order
};

// Shows every sheet with this dialog identifier with a PropertySheetView.
// The dialog must be a desktop::PropertySheet.
void registerPropertySheetView(QtDesktop& desktop, int dialogId);

}  // namespace corvex::qt
