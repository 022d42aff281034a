/*
 * Builds one object of each page and inserts them in sheet order. The System Parameters page gets
 * a callback into chooseAdvancedPage, so changing the network type swaps the advanced page.
 */
#include "kestra/properties/property_sheet.h"

namespace corvex::kestra {

CRM7300PropertySheet::CRM7300PropertySheet(CKestraApp& app, PropertiesModel& model)
    : PropertySheet(kDialogId, app.adapter.modelName + " Properties"),
      model_(model),
      system_(app, model, [this](bool infrastructure) { chooseAdvancedPage(infrastructure); }),
      rf_(app, model, system_),
      infrastructure_(app, model),
      adHoc_(app, model),
      home_(app, model),
      superuser_(app, model) {
    addPage(system_);
    addPage(rf_);
    // The sheet opens with the infrastructure advanced page.
    addPage(infrastructure_);
    addPage(home_);
    if (model_.corvexOnly()) {
        addPage(superuser_);
    }
}

// Removing and re-adding every trailing page keeps the order advanced, Home Networking, Corvex
// Only; removed pages keep their fields.
void CRM7300PropertySheet::chooseAdvancedPage(bool infrastructure) {
    removePage(infrastructure_);
    removePage(adHoc_);
    removePage(home_);
    removePage(superuser_);
    if (infrastructure) {
        addPage(infrastructure_);
    } else {
        addPage(adHoc_);
    }
    addPage(home_);
    if (model_.corvexOnly()) {
        addPage(superuser_);
    }
}

}  // namespace corvex::kestra
