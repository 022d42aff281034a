// The Qt views of Lockly's windows: the password prompt (129), the change-
// password dialog (138), the main window (102) with its menu (137), the key
// entry dialog (139), About (100), the progress window (136) and the adapter
// selection dialog in Lockly's look (135). Each shows its behaviour object
// and hands the user's actions to it; controls are named by their ids.
#pragma once

#include <QApplication>

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::lockly {

// Light grey dialogs with black text.
void applyDialogColours(QApplication& application);
void registerLocklyViews(qt::QtDesktop& desktop);

}  // namespace corvex::lockly
