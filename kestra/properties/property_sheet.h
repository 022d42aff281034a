// The properties sheet of "&Edit Properties..." (model name + " Properties"):
// System Parameters, RF Network, the advanced page of the network type, Home
// Networking, and "Corvex Only Parameters" when "KestraFlags" offers it. It
// owns one object of each page class; pages taken out keep what they hold.
#pragma once

#include "kestra/core/kestra_app.h"
#include "kestra/properties/advanced_pages.h"
#include "kestra/properties/home_page.h"
#include "kestra/properties/properties_model.h"
#include "kestra/properties/rf_page.h"
#include "kestra/properties/superuser_page.h"
#include "kestra/properties/system_page.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CRM7300PropertySheet : public desktop::PropertySheet {
  public:
    static constexpr int kDialogId = 7300;

    CRM7300PropertySheet(CKestraApp& app, PropertiesModel& model);

    // Takes out the advanced, Home Networking and Corvex Only pages and puts
    // in the advanced page of the network type, then Home Networking, then
    // Corvex Only when offered.
    void chooseAdvancedPage(bool infrastructure);

    CRM7300SystemParameters& systemPage() { return system_; }
    CRM7300RFNetworkParameters& rfPage() { return rf_; }
    CRM7300AdvancedInfrastructureParameters& infrastructurePage() { return infrastructure_; }
    CRM7300AdvancedAdHocParameters& adHocPage() { return adHoc_; }
    CRM7300HomeNetworkParameters& homePage() { return home_; }
    CRM7300SuperuserParameters& superuserPage() { return superuser_; }

  private:
    PropertiesModel& model_;
    CRM7300SystemParameters system_;
    CRM7300RFNetworkParameters rf_;
    CRM7300AdvancedInfrastructureParameters infrastructure_;
    CRM7300AdvancedAdHocParameters adHoc_;
    CRM7300HomeNetworkParameters home_;
    CRM7300SuperuserParameters superuser_;
};

}  // namespace corvex::kestra
