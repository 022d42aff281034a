// The program's properties sheet for "&Edit Properties...": the one place
// where the program makes the sheet it shows over the working model.
#pragma once

#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// Shows the properties sheet over `model`, owned by `owner`, and returns how
// it closed (desktop::kIdOk or kIdCancel).
int showPropertySheet(CKestraApp& app, PropertiesModel& model, desktop::Window* owner);

}  // namespace corvex::kestra
