// What the enterprise pages share: a number typed into an edit field with a
// slider beside it, and the base of a page that edits the properties model
// and refuses bad input with a message and the focus on the field.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "adapter/card/number_field.h"
#include "kestra/core/kestra_app.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// An edit field paired with a slider. Typing a number inside the slider's
// range moves the slider; moving the slider rewrites the number. The edit
// accepts 0..editMax, so 0 is accepted below the slider's minimum.
class SliderField {
  public:
    constexpr SliderField(int sliderMin, int sliderMax, int editMax)
        : sliderMin_(sliderMin), sliderMax_(sliderMax), editMax_(editMax), slider_(sliderMin) {}

    // Shows a stored or default value.
    void show(int value) {
        text_ = std::to_string(value);
        slider_ = std::clamp(value, sliderMin_, sliderMax_);
    }
    void setText(std::string text) {
        text_ = std::move(text);
        if (const auto n = parseNumber(text_); n && *n >= sliderMin_ && *n <= sliderMax_) {
            slider_ = *n;
        }
    }
    void setSlider(int position) {
        slider_ = std::clamp(position, sliderMin_, sliderMax_);
        text_ = std::to_string(slider_);
    }

    const std::string& text() const { return text_; }
    int slider() const { return slider_; }
    int sliderMin() const { return sliderMin_; }
    int sliderMax() const { return sliderMax_; }
    int editMin() const { return 0; }
    int editMax() const { return editMax_; }
    // The number typed, when it is one the edit accepts.
    std::optional<int> value() const {
        const auto n = parseNumber(text_);
        if (!n || *n < editMin() || *n > editMax_) {
            return std::nullopt;
        }
        return n;
    }
    std::string rangeText() const { return rangeMessage(editMin(), editMax_); }

  private:
    int sliderMin_;
    int sliderMax_;
    int editMax_;
    int slider_;
    std::string text_;
};

// A page of the properties sheet over the properties model.
class ModelPage : public desktop::PropertyPage {
  public:
    // "&Defaults", on every page.
    static constexpr int kDefaults = 1037;

    ModelPage(CKestraApp& app, PropertiesModel& model) : app_(app), model_(model) {}

  protected:
    // The warning box with `message`, the focus back on `controlId`, and the
    // page stays shown: the refusal of a leaving check.
    bool refuse(int controlId, std::string_view message) {
        app_.warn(message);
        requestFocus(controlId);
        return false;
    }
    // Refuses a slider field whose text is not a number it accepts.
    bool checkField(int controlId, const SliderField& field) {
        return field.value() ? true : refuse(controlId, field.rangeText());
    }

    CKestraApp& app_;
    PropertiesModel& model_;
};

}  // namespace corvex::kestra
