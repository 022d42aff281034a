/*
 * Connects each dialog's logic to the Qt widget that shows it by registering a view factory with
 * the desktop under that dialog's id. The main window and adapter selection factories are written
 * here and cast the generic dialog to its concrete type, while the other modules register theirs
 * through their own functions.
 */
#include "kestra/app/views/kestra_views.h"

#include "kestra/app/views/main_view.h"
#include "kestra/app/views/select_adapter_view.h"
#include "kestra/diagnostics/views/diagnostics_views.h"
#include "kestra/firmware/views/firmware_views.h"
#include "kestra/link/views/link_views.h"
#include "kestra/options/options_views.h"
#include "kestra/properties/property_sheet.h"
#include "kestra/properties/views/enterprise_page_views.h"
#include "kestra/properties/views/home_views.h"
#include "kestra/reports/status_view.h"
#include "kestra/reports/views/statistics_view.h"
#include "platform/qt/property_sheet_view.h"

namespace corvex::kestra {

void registerKestraViews(qt::QtDesktop& desktop) {
    // The cast holds only if every dialog opened under CMainDialog::kDialogId is a CMainDialog,
    // and the same applies to the adapter selection id below.
    desktop.registerView(CMainDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<MainView>(static_cast<CMainDialog&>(logic), parent);
    });
    desktop.registerView(CSelectAdapterDialog::kDialogId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<SelectAdapterView>(
                                 static_cast<CSelectAdapterDialog&>(logic), parent);
                         });
    registerStatusView(desktop);
    registerStatisticsView(desktop);
    registerLinkViews(desktop);
    registerDiagnosticsViews(desktop);
    registerOptionsViews(desktop);
    registerFirmwareViews(desktop);
    // The property sheet has no view of its own here and uses the generic Qt property-sheet view
    // registered under its id.
    qt::registerPropertySheetView(desktop, CRM7300PropertySheet::kDialogId);
    registerEnterprisePageViews(desktop);
    registerHomePageViews(desktop);
}

}  // namespace corvex::kestra
