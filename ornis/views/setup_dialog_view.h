// The Qt view of the adapter setup dialog: the property list, the value's
// edit field or drop-down list, and on the ISA bus the switch block of six
// image buttons (up = OFF, down = ON) with "O" and "N" beside them.
#pragma once

#include <array>

#include "ornis/setup_dialog.h"
#include "platform/qt/dialog_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::ornis {

class SetupDialogView final : public qt::DialogView {
  public:
    SetupDialogView(SetupDialog& logic, QWidget* parent);
    void sync() override;

  private:
    SetupDialog& setup_;
    QListWidget* properties_;
    QLineEdit* edit_;
    QComboBox* choices_;
    std::array<QPushButton*, kSwitchCount> switches_{};
    QLabel* on_;
    QLabel* off_;
    std::array<QLabel*, kSwitchCount> numbers_{};
    int shownProperty_ = -1;
};

void registerSetupDialogView(qt::QtDesktop& desktop);

}  // namespace corvex::ornis
