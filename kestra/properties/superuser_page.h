// "Corvex Only Parameters" (page 152): 31 numeric fields of the enterprise
// configuration, each 0..65535, offered only to the maker's own people.
#pragma once

#include <string>

#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CRM7300SuperuserParameters : public desktop::PropertyPage {
  public:
    static constexpr int kPageId = 152;

    CRM7300SuperuserParameters(CKestraApp& app, PropertiesModel& model)
        : app_(app), model_(model) {}

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Corvex Only Parameters"; }

  private:
    CKestraApp& app_;
    PropertiesModel& model_;
};

}  // namespace corvex::kestra
