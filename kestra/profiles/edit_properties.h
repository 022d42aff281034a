// "&Edit Properties..." (command 32778): prepares the working sets of the
// two profiles from the adapter and the stored profiles, shows the properties
// sheet over them, and applies what the sheet confirmed: to the registry
// (the driver's keywords and the user's profiles), to the home network key
// and to the running adapter.
//
// The sheet itself is a seam: the program shows CRM7300PropertySheet, a test
// scripts what its pages would do to the model. The main window's status
// timer is stopped while the command runs and restarted at 1000 ms after it.
#pragma once

#include <functional>
#include <string>

#include "kestra/core/kestra_app.h"
#include "kestra/profiles/profile_store.h"
#include "kestra/properties/properties_model.h"

namespace corvex::kestra {

class EditPropertiesCommand {
  public:
    // Shows the sheet over the model; returns desktop::kIdOk or kIdCancel
    // (anything else counts as Cancel).
    using ShowSheet = std::function<int(PropertiesModel&)>;

    // The main window's status timer.
    struct MainTimer {
        std::function<void()> stop;
        std::function<void()> restartAtNormalPeriod;
    };

    EditPropertiesCommand(CKestraApp& app, ShowSheet showSheet, MainTimer timer);

    void run();

    // What the last run showed the sheet and whether it found a change; for
    // the program's tests.
    const PropertiesModel& model() const { return model_; }
    bool changed() const { return changed_; }

  private:
    // Reads the adapter into the current set; false when the configuration
    // cannot be read.
    bool readAdapter();
    void prepareWorkingSets();
    void readKeysAndPowerSaving();
    void writeModulation();
    bool changeExists() const;
    void apply();
    void writeHomeKey();
    void applyToAdapter();
    void warnOfWhatWasNotDone();

    CKestraApp& app_;
    ShowSheet showSheet_;
    MainTimer timer_;

    PropertiesModel model_;
    bool radioWasOn_ = true;
    bool maxPowerSaveBefore_ = false;
    std::string homeKeyBefore_;
    int profileChoiceBefore_ = profilechoice::kEnterprise;
    bool changed_ = false;
    NotDone notDone_;
};

}  // namespace corvex::kestra
