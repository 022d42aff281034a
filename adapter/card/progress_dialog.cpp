/*
 * Runs the modeless progress window: onOpen disables the owner and applies the stored title and
 * finished state, and onClose enables the owner again.
 */
#include "adapter/card/progress_dialog.h"

#include <algorithm>

namespace corvex {

CProgressDialog::CProgressDialog(std::string title, desktop::Window* owner)
    : title_(std::move(title)), owner_(owner) {}

void CProgressDialog::onOpen() {
    closed_ = false;
    if (owner_ != nullptr) {
        owner_->setEnabled(false);
    }
    window()->setTitle(title_);
    // While the work is unfinished the whole window is disabled, so it cannot be dismissed.
    window()->setEnabled(finished_);
    window()->bringToFront();
}

void CProgressDialog::setPosition(int percent) {
    // Out-of-range input is clamped, so 150 shows "100%" and -5 shows "0%", which replaces the
    // initial " 0 %".
    position_ = std::clamp(percent, 0, kRangeMax);
    std::string text = std::to_string(position_) + "%";
    if (text != label_) {
        label_ = std::move(text);
    }
    // Before the window exists only the stored values change; onOpen applies the title later.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CProgressDialog::setTitle(std::string title) {
    title_ = std::move(title);
    if (window() != nullptr) {
        window()->setTitle(title_);
    }
}

void CProgressDialog::setFinished(bool finished) {
    finished_ = finished;
    if (window() != nullptr) {
        window()->setEnabled(finished);
        window()->invalidate();
    }
}

void CProgressDialog::onCommand(int id) {
    // Neither OK nor Escape ends the window while the work goes on.
    if ((id == desktop::kIdOk || id == desktop::kIdCancel) && finished_) {
        endDialog(id);
    }
}

void CProgressDialog::onClose(int /*result*/) {
    closed_ = true;
    if (owner_ != nullptr) {
        owner_->setEnabled(true);
    }
}

}  // namespace corvex
