/*
 * Backs the setup dialog with a PropertyTable that it edits in place. Selecting a property loads
 * its choices and finds the one matching the stored value; choosing a choice or editing text
 * writes straight into the table's values. On the ISA bus a six-switch block mirrors the interrupt
 * and I/O base values. A switch click recomputes the value from the switches, while a list choice
 * recomputes the switches from the table. Every change ends in changed, which repaints the window
 * when there is one.
 */
#include "ornis/setup_dialog.h"

namespace corvex::ornis {

SetupDialog::SetupDialog(PropertyTable& table) : table_(table) {}

void SetupDialog::onOpen() {
    if (window() != nullptr) {
        window()->setTitle(kTitle);
        window()->centre();
    }
    switches_ = {};
    if (switchesShown()) {
        // Switch 6 is always ON; setSwitchesFromTable rewrites all six anyway.
        switches_[5] = true;
        setSwitchesFromTable();
    }
    // With an empty table the selection stays -1 and nothing is shown.
    selectProperty(0);
}

void SetupDialog::onCommand(int id) {
    // Command ids 1011-1016 map to switches 1-6; for example, 1013 maps to switch 3.
    if (id >= kFirstSwitch && id < kFirstSwitch + kSwitchCount) {
        clickSwitch(id - kFirstSwitch + 1);
        return;
    }
    Dialog::onCommand(id);
}

std::vector<std::string> SetupDialog::propertyNames() const {
    std::vector<std::string> names;
    for (const Property& p : table_.option->properties) {
        names.emplace_back(p.displayName);
    }
    return names;
}

const Property& SetupDialog::property() const {
    return table_.option->properties[static_cast<std::size_t>(selected_)];
}

void SetupDialog::selectProperty(int index) {
    // values holds one entry per property, so this check also bounds property(). An out-of-range
    // index leaves the selection as it was.
    if (index < 0 || static_cast<std::size_t>(index) >= table_.values.size()) {
        return;
    }
    selected_ = index;
    choices_ = choicesOf(property().choices);
    selectChoiceOfValue();
    changed();
}

void SetupDialog::selectChoiceOfValue() {
    choice_ = -1;
    const std::string& value = table_.values[static_cast<std::size_t>(selected_)];
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        // Exact text match. A typed value that no choice holds leaves the drop-down with no
        // selection.
        if (choices_[i].value == value) {
            choice_ = static_cast<int>(i);
            break;
        }
    }
}

void SetupDialog::chooseChoice(int index) {
    if (selected_ < 0 || index < 0 || static_cast<std::size_t>(index) >= choices_.size()) {
        return;
    }
    choice_ = index;
    // Kind 0 keeps the choice's number in decimal, kind 1 its value text:
    // both are the value the list holds.
    table_.values[static_cast<std::size_t>(selected_)] =
        choices_[static_cast<std::size_t>(index)].value;
    const Property& p = property();
    // Only a list choice of the interrupt or I/O base moves the switches; other properties leave
    // them as they are.
    if (p.kind == Kind::Choice && switchesShown() &&
        (p.keyword == kIoBaseKeyword || p.keyword == kInterruptKeyword)) {
        setSwitchesFromTable();
    }
    changed();
}

std::string SetupDialog::editText() const {
    return selected_ < 0 ? std::string() : table_.values[static_cast<std::size_t>(selected_)];
}

void SetupDialog::setEditText(std::string text) {
    // Text edits are ignored while the drop-down shows.
    if (selected_ < 0 || showsChoices()) {
        return;
    }
    table_.values[static_cast<std::size_t>(selected_)] = std::move(text);
    changed();
}

bool SetupDialog::switchesShown() const {
    return table_.option->bus == Bus::Isa;
}

bool SetupDialog::switchOn(int number) const {
    return number >= 1 && number <= kSwitchCount && switches_[static_cast<std::size_t>(number - 1)];
}

void SetupDialog::setSwitchesFromTable() {
    // A value the switch tables lack leaves its switches OFF.
    const auto number = [this](std::string_view keyword) -> std::optional<std::uint32_t> {
        const auto i = table_.find(keyword);
        return i ? parseDecimal(table_.values[*i]) : std::nullopt;
    };
    const auto irq = number(kInterruptKeyword);
    // A stored value that is not decimal is treated like one the tables lack. Switch 6 is set ON
    // in every case.
    const auto irqSwitches = irq ? interruptSwitches(*irq) : std::nullopt;
    const std::array<bool, 3> a = irqSwitches.value_or(std::array<bool, 3>{});
    const auto io = number(kIoBaseKeyword);
    const auto ioSwitches = io ? ioBaseSwitches(*io) : std::nullopt;
    const std::array<bool, 2> b = ioSwitches.value_or(std::array<bool, 2>{});
    switches_ = {a[0], a[1], a[2], b[0], b[1], true};
}

void SetupDialog::store(std::string_view keyword, std::uint32_t value) {
    const auto i = table_.find(keyword);
    if (!i) {
        return;
    }
    table_.values[*i] = std::to_string(value);
    // If the changed property is the one shown, the drop-down selection is matched again to the
    // new value.
    if (static_cast<int>(*i) == selected_) {
        selectChoiceOfValue();
    }
}

void SetupDialog::clickSwitch(int number) {
    if (!switchesShown() || number < 1 || number > kSwitchCount - 1) {
        return;
    }
    // The switch toggles even when the new combination maps to no value; in that case the table
    // keeps its old value.
    bool& on = switches_[static_cast<std::size_t>(number - 1)];
    on = !on;
    if (number <= 3) {
        if (auto irq = interruptOfSwitches({switches_[0], switches_[1], switches_[2]})) {
            store(kInterruptKeyword, *irq);
        }
    } else if (auto io = ioBaseOfSwitches({switches_[3], switches_[4]})) {
        store(kIoBaseKeyword, *io);
    }
    changed();
}

void SetupDialog::changed() {
    if (window() != nullptr) {
        window()->invalidate();
    }
}

}  // namespace corvex::ornis
