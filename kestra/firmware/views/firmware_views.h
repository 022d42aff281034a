// The Qt view of the firmware progress window (dialog 104).
#pragma once

#include "platform/qt/qt_desktop.h"

namespace corvex::kestra {

void registerFirmwareViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
