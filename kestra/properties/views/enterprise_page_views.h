// The Qt views of the System Parameters, RF Network and the two advanced
// pages: each a widget inside the sheet's tab (a page has no window of its
// own) that hands the user's input to its page and shows the page again.
// Controls are named "<page>.<caption words>", e.g. "194.SSID1".
#pragma once

#include <array>
#include <map>
#include <vector>

#include "kestra/properties/advanced_pages.h"
#include "kestra/properties/rf_page.h"
#include "kestra/properties/system_page.h"
#include "platform/qt/dialog_view.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

// A number edit and its slider over a page's SliderField.
struct SliderControls {
    QLineEdit* edit = nullptr;
    QSlider* slider = nullptr;
};

class EnterprisePageView : public qt::DialogView {
  public:
    EnterprisePageView(desktop::PropertyPage& page, QWidget* parent);

  protected:
    // Gives the focus to the control the page asked for.
    void takeFocus();
    void focusTarget(int controlId, QWidget* widget) { targets_[controlId] = widget; }
    // The edit follows typing into the field, the slider its moves; both
    // show the page again.
    SliderControls sliderPair(int page, const char* name, int editId, SliderField& field,
                              const QRect& edit, const QRect& slider);
    void showSlider(const SliderControls& controls, const SliderField& field);

  private:
    desktop::PropertyPage& page_;
    std::map<int, QWidget*> targets_;
};

class SystemPageView final : public EnterprisePageView {
  public:
    SystemPageView(CRM7300SystemParameters& page, QWidget* parent);
    void sync() override;

  private:
    CRM7300SystemParameters& page_;
    QLineEdit* clientName_;
    std::array<QLineEdit*, 3> ssids_{};
    std::vector<QRadioButton*> powerSave_;
    std::vector<QRadioButton*> networkType_;  // ad hoc, infrastructure
    std::vector<QRadioButton*> profile_;      // enterprise, home
};

class RfPageView final : public EnterprisePageView {
  public:
    RfPageView(CRM7300RFNetworkParameters& page, QWidget* parent);
    void sync() override;

  private:
    CRM7300RFNetworkParameters& page_;
    std::vector<QRadioButton*> rates_;
    QRadioButton* open_;
    QRadioButton* shared_;
    QRadioButton* cck_;
    QRadioButton* mok_;
    QCheckBox* shortHeaders_;
    QComboBox* channel_;
    QComboBox* power_;
    SliderControls retries_;
    SliderControls fragment_;
    QCheckBox* wep_;
    QCheckBox* mixedCells_;
    QLabel* keyState_;
};

class AdvancedPageView final : public EnterprisePageView {
  public:
    // The infrastructure page has the access points, the ad hoc page the
    // beacon period and wake duration.
    AdvancedPageView(CRM7300AdvancedInfrastructureParameters& page, QWidget* parent);
    AdvancedPageView(CRM7300AdvancedAdHocParameters& page, QWidget* parent);
    void sync() override;

  private:
    AdvancedPageView(CRM7300AdvancedParameters& page, int pageId, QWidget* parent);

    CRM7300AdvancedParameters& page_;
    CRM7300AdvancedInfrastructureParameters* infrastructure_ = nullptr;
    CRM7300AdvancedAdHocParameters* adHoc_ = nullptr;
    std::vector<QRadioButton*> receive_;   // diversity, right, left
    std::vector<QRadioButton*> transmit_;  // diversity, right, left
    SliderControls rtsThreshold_;
    SliderControls rtsRetryLimit_;
    std::array<QLineEdit*, 4> aps_{};
    SliderControls beaconPeriod_;
    SliderControls wakeDuration_;
};

// Registers the views of pages 194, 166, 127 and 130.
void registerEnterprisePageViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
