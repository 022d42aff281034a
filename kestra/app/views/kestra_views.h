// Every window view of Kestra, registered with the Qt desktop by dialog
// identifier.
#pragma once

#include "platform/qt/qt_desktop.h"

namespace corvex::kestra {

void registerKestraViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
