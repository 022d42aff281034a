// The adapter setup dialog (resource 130, "Wireless Ethernet Adapter Setup"):
// the selected table's properties in a list, the selected one's value in an
// edit field or a drop-down list, and on the ISA bus the board's switch
// block, whose switches 1-3 set the interrupt and 4-5 the I/O base. Every
// change goes straight into the table; OK and Cancel only end the dialog.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ornis/setup_state.h"
#include "ornis/tables.h"
#include "platform/desktop.h"

namespace corvex::ornis {

class SetupDialog final : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 130;
    static constexpr std::string_view kTitle = "Wireless Ethernet Adapter Setup";
    // Controls.
    static constexpr int kPropertyLabel = 1000;
    static constexpr int kPropertyList = 1001;
    static constexpr int kValueLabel = 1002;
    static constexpr int kValueEdit = 1003;
    static constexpr int kValueList = 1004;
    static constexpr int kSwitchLabelOn = 1005;   // "O" above the switches
    static constexpr int kSwitchLabelOff = 1006;  // "N" below them
    static constexpr int kFirstSwitch = 1011;     // switches 1-6: 1011-1016

    explicit SetupDialog(PropertyTable& table);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;

    // ---- The property list -------------------------------------------------------------------
    std::vector<std::string> propertyNames() const;
    int selectedProperty() const { return selected_; }
    void selectProperty(int index);

    // ---- The value of the selected property --------------------------------------------------
    // True: the drop-down list shows; false: the edit field.
    bool showsChoices() const { return !choices_.empty(); }
    const std::vector<Choice>& choices() const { return choices_; }
    // The drop-down's selection, -1 for none.
    int selectedChoice() const { return choice_; }
    void chooseChoice(int index);
    std::string editText() const;
    void setEditText(std::string text);

    // ---- The ISA switch block ----------------------------------------------------------------
    bool switchesShown() const;
    // Switch 1-6: true = ON (down).
    bool switchOn(int number) const;
    // A click on switch 1-5 toggles it; switch 6 stays ON.
    void clickSwitch(int number);

  private:
    const Property& property() const;
    void setSwitchesFromTable();
    void selectChoiceOfValue();
    void store(std::string_view keyword, std::uint32_t value);
    void changed();

    PropertyTable& table_;
    int selected_ = -1;
    std::vector<Choice> choices_;
    int choice_ = -1;
    std::array<bool, kSwitchCount> switches_{};
};

}  // namespace corvex::ornis
