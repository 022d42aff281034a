// "Home Networking" (page 183): the home profile's computer name, network
// name, ten-digit key, base station or not, channel and rate, and loading a
// home profile from a profile file.
#pragma once

#include <string>

#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CRM7300HomeNetworkParameters : public desktop::PropertyPage {
  public:
    static constexpr int kPageId = 183;

    CRM7300HomeNetworkParameters(CKestraApp& app, PropertiesModel& model)
        : app_(app), model_(model) {}

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Home Networking"; }

  private:
    CKestraApp& app_;
    PropertiesModel& model_;
};

}  // namespace corvex::kestra
