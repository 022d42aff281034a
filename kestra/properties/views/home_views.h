// The Qt views of the Home Networking (183) and Corvex Only Parameters (152)
// pages. Each shows its page's behaviour object and hands the user's actions
// to it; the sheet's view holds them as tabs. Controls are named
// "<page>.<caption words>", e.g. "183.HomeRadioNetworkName", "152.ReceiveMode".
#pragma once

#include <QString>

#include <array>
#include <string_view>

#include "kestra/properties/home_page.h"
#include "kestra/properties/superuser_page.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_desktop.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvex::kestra {

// A control's object name: the page number, a dot, and the caption's words
// without "&", punctuation or a part in parentheses, each word starting in
// upper case ("&No Base Station" -> "183.NoBaseStation", "Specified AP T/O:"
// -> "152.SpecifiedAPTO").
QString pageControlName(int page, std::string_view caption);

class HomePageView : public qt::DialogView {
  public:
    HomePageView(CRM7300HomeNetworkParameters& page, QWidget* parent);
    void sync() override;

  private:
    CRM7300HomeNetworkParameters& page_;
    QLineEdit* computerName_ = nullptr;
    QLineEdit* networkName_ = nullptr;
    QLineEdit* key_ = nullptr;
    QRadioButton* noBaseStation_ = nullptr;
    QRadioButton* baseStation_ = nullptr;
    QLabel* channelLabel_ = nullptr;
    QComboBox* channel_ = nullptr;
    QButtonGroup* rates_ = nullptr;
};

class SuperuserPageView : public qt::DialogView {
  public:
    SuperuserPageView(CRM7300SuperuserParameters& page, QWidget* parent);
    void sync() override;

  private:
    CRM7300SuperuserParameters& page_;
    std::array<QLineEdit*, CRM7300SuperuserParameters::kFieldCount> edits_{};
};

// Registers the two pages' views with the desktop.
void registerHomePageViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
