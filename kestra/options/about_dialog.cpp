/*
 * Supplies the About dialog's data: a title chosen by edition, plus the logo file and size read on
 * open, and the version line.
 */
#include "kestra/options/about_dialog.h"

namespace corvex::kestra {

std::string aboutTitle(std::uint32_t oemMode) {
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            return "About Stratoline Diagnostics";
        case edition::Titles::kCorvex:
            return "About Corvex Kestra Client Utility";
        case edition::Titles::kPlain:
            // The plain edition falls through to the generic title.
            break;
    }
    return "About Kestra";
}

CAboutDialog::CAboutDialog(CKestraApp& app) : app_(app) {}

void CAboutDialog::onOpen() {
    window()->centre();
    window()->setTitle(aboutTitle(app_.settings.oemMode));
    logoSize_ = edition::smallLogoSize(app_.settings.oemMode);
    // No separator is inserted between the installation path and the file name.
    logoFile_ = app_.settings.installationPath + std::string(edition::kSmallLogoFile);
}

std::string CAboutDialog::versionLine() const {
    return "Version " + std::string(kProgramVersion);
}

}  // namespace corvex::kestra
