#include "kestra/app/views/kestra_views.h"

#include "kestra/app/views/main_view.h"
#include "kestra/app/views/select_adapter_view.h"
#include "kestra/options/options_views.h"
#include "kestra/reports/status_view.h"

namespace corvex::kestra {

void registerKestraViews(qt::QtDesktop& desktop) {
    desktop.registerView(CMainDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<MainView>(static_cast<CMainDialog&>(logic), parent);
    });
    desktop.registerView(CSelectAdapterDialog::kDialogId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<SelectAdapterView>(
                                 static_cast<CSelectAdapterDialog&>(logic), parent);
                         });
    registerStatusView(desktop);
    registerOptionsViews(desktop);
}

}  // namespace corvex::kestra
