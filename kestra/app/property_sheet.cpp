/*
 * Makes a CRM7300PropertySheet over the working model and runs it modally, returning how it
 * closed.
 */
#include "kestra/app/property_sheet.h"

#include "kestra/properties/property_sheet.h"

namespace corvex::kestra {

int showPropertySheet(CKestraApp& app, PropertiesModel& model, desktop::Window* owner) {
    CRM7300PropertySheet sheet(app, model);
    return app.desktop.runModal(sheet, owner);
}

}  // namespace corvex::kestra
