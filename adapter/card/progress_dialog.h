// The progress window (resource 136): a modeless window with a percentage
// label, a bar from 0 to 100 in steps of 10 and an OK button. The program
// that opens it disables its owner while it exists; the owner is enabled
// again when the window closes. Lockly shows it while keys are written; the
// client utility while firmware loads.
//
// Plain behaviour; each program's view shows it (label 1000, bar 1001).
#pragma once

#include <string>

#include "platform/desktop.h"

namespace corvex {

class CProgressDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 136;
    static constexpr int kPercentLabel = 1000;
    static constexpr int kBar = 1001;
    static constexpr int kRangeMax = 100;
    static constexpr int kStep = 10;

    // `owner` (may be null) is disabled while the window exists.
    CProgressDialog(std::string title, desktop::Window* owner);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onCommand(int id) override;
    void onClose(int result) override;

    // The bar's position (0..100) and the label " 0 %" at first, then the
    // whole percentage followed by "%".
    void setPosition(int percent);
    int position() const { return position_; }
    const std::string& label() const { return label_; }
    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    // While not finished the window cannot be dismissed; finishing enables
    // OK.
    void setFinished(bool finished);
    bool finished() const { return finished_; }
    bool closed() const { return closed_; }

  private:
    std::string title_;
    desktop::Window* owner_;
    std::string label_ = " 0 %";
    int position_ = 0;
    bool finished_ = true;
    bool closed_ = false;
};

}  // namespace corvex
