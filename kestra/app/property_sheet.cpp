#include "kestra/app/property_sheet.h"

namespace corvex::kestra {

int showPropertySheet(CKestraApp& /*app*/, PropertiesModel& /*model*/, desktop::Window* /*owner*/) {
    // The sheet with its pages, CRM7300PropertySheet (dialog 7300,
    // kestra/properties/property_sheet.h), is made and run here:
    //     CRM7300PropertySheet sheet(app, model);
    //     return app.desktop.runModal(sheet, owner);
    // Until it is part of the program the command closes as Cancel.
    return desktop::kIdCancel;
}

}  // namespace corvex::kestra
