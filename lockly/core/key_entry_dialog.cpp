/*
 * Holds the key entry dialog's working copy of the key table and writes it back only on an
 * accepted OK. onOpen copies the transmit index and sizes from app_.keys and narrows what is
 * offered using the card's capabilities. setKeyText, clickSize and selectTransmit edit that copy.
 * validate rebuilds the key table's pending texts from the typed texts, and OK then stores the
 * transmit index, sizes and persistence. runKeyEntry wraps the dialog, refusing when no supported
 * adapter is open and wiping the pending texts before the dialog and again on cancel.
 */
#include "lockly/core/key_entry_dialog.h"

#include <cctype>

#include "lockly/core/password_store.h"

namespace corvex::lockly {

namespace {

// Hexadecimal digit counts for each size: 10 digits make 5 bytes and 26 digits make 13 bytes, as
// the headings state.
constexpr std::size_t kDigits40 = 10;
constexpr std::size_t kDigits128 = 26;

bool allHex(std::string_view text) {
    for (const char c : text) {
        // The cast to unsigned char keeps negative char values out of isxdigit, where they would
        // be undefined behaviour.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

// The key is zero-based and shown one-based: key 2 with 26 expected gives "WEP Key 3 must be 26
// Hex digits!".
std::string keyLengthMessage(int key, std::size_t expected) {
    return "WEP Key " + std::to_string(key + 1) + " must be " + std::to_string(expected) +
           " Hex digits!";
}

CKeyEntryDialog::CKeyEntryDialog(CLocklyApp& app) : app_(app) {}

// Each typed key text is wiped, so no text outlives the dialog object.
CKeyEntryDialog::~CKeyEntryDialog() {
    for (std::string& text : text_) {
        wipe(text);
    }
}

void CKeyEntryDialog::onOpen() {
    KeyTableState& keys = app_.keys;
    // Every opening starts on the persistent choice, in both the key table and the dialog.
    keys.persistent = true;
    persistent_ = true;
    transmit_ = keys.transmitIndex;
    for (int k = 0; k < kKeys; ++k) {
        size_[static_cast<std::size_t>(k)] = keys.size[k];
    }
    // The capabilities are read again here, so the 128-bit and four-key checks below use the
    // card's current answer.
    app_.card.GetCaps(app_.caps);
    keys128_ = app_.caps.hasSoftware(swcaps::kKeys128);
    note_.clear();
    if (!app_.caps.hasHardware(hwcaps::kWepAllRates)) {
        note_ = std::string(kSlowWepNote);
    }
    fourKeys_ = keys.fourKeyDriver && app_.caps.hasSoftware(swcaps::kFourKeys);
    // Without four-key support only key 1 is offered. transmit_ -1 makes validate skip the
    // transmit check, and setKeyText and clickSize ignore keys above 0.
    if (!fourKeys_) {
        transmit_ = -1;
        for (int k = 1; k < kKeys; ++k) {
            size_[static_cast<std::size_t>(k)] = kNotOffered;
        }
    }
    heading_ = std::string(kHeading40);
    window()->centre();
    window()->setTitle(kCaption);
}

void CKeyEntryDialog::setKeyText(int key, std::string_view text) {
    // Indexes out of range, and keys 2 to 4 when they are not offered, are ignored silently.
    if (key < 0 || key >= kKeys || (key > 0 && !fourKeys_)) {
        return;
    }
    std::string& box = text_[static_cast<std::size_t>(key)];
    wipe(box);
    // The old text is wiped before the new one is assigned. Input is cut to 26 characters, so 30
    // typed characters keep the first 26.
    box.assign(text.substr(0, kMaxKeyText));
}

void CKeyEntryDialog::selectTransmit(int key) {
    if (fourKeys_ && key >= 0 && key < kKeys) {
        transmit_ = key;
    }
}

void CKeyEntryDialog::clickSize(int key, int size) {
    // A 128 click is dropped when the card lacks 128-bit key support.
    if (key < 0 || key >= kKeys || (key > 0 && !fourKeys_) || (size == kSize128 && !keys128_)) {
        return;
    }
    // validate runs with the sizes as they were before this click and refreshes the pending texts.
    // Any message it raises is still limited by keyMessageAllowed.
    validate();
    size_[static_cast<std::size_t>(key)] = size;
    if (size == kSize128) {
        // A 128 click gives the 128 heading only when no key's size is 0; otherwise it gives the
        // mixed heading. Any other click gives the 40 heading only when no key is still 128.
        bool allNonZero = true;
        for (const int s : size_) {
            allNonZero = allNonZero && s != 0;
        }
        heading_ = std::string(allNonZero ? kHeading128 : kHeadingMixed);
    } else {
        bool noneIs128 = true;
        for (const int s : size_) {
            noneIs128 = noneIs128 && s != kSize128;
        }
        heading_ = std::string(noneIs128 ? kHeading40 : kHeadingMixed);
    }
    // Repainting is skipped when the dialog has no window.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CKeyEntryDialog::message(std::string_view text) {
    // At most one box per OK press. OK sets the flag, and the first message clears it, so later
    // validate calls, such as those from clickSize, stay silent until the next OK.
    if (!app_.keyMessageAllowed) {
        return;
    }
    app_.keyMessageAllowed = false;
    desktop::MessageOptions options;
    app_.desktop.messageBox(text, options);
}

bool CKeyEntryDialog::validate() {
    KeyTableState& keys = app_.keys;
    // The pending texts are wiped and refilled on every call. A failure therefore leaves pending
    // texts only for the keys before the failing one.
    keys.wipePending();
    for (int k = 0; k < kKeys; ++k) {
        const std::string& text = text_[static_cast<std::size_t>(k)];
        const std::size_t expected =
            size_[static_cast<std::size_t>(k)] == kSize128 ? kDigits128 : kDigits40;
        if (text.empty()) {
            // An empty key 1 is accepted only when the adapter already holds a key 1. Empty keys 2
            // to 4 are skipped.
            if (k == 0 && !keys.set[0]) {
                message(kNeedKey);
                return false;
            }
            continue;
        }
        if (text.size() != expected || !allHex(text)) {
            message(keyLengthMessage(k, expected));
            return false;
        }
        keys.pending[k] = upper(text);
    }
    // The chosen transmit key needs either a typed text or a key already set on the adapter.
    if (transmit_ >= 0 && transmit_ < kKeys && text_[static_cast<std::size_t>(transmit_)].empty() &&
        !keys.set[transmit_]) {
        message(kNeedTransmitKey);
        return false;
    }
    return true;
}

void CKeyEntryDialog::onCommand(int id) {
    if (id == desktop::kIdOk) {
        // The flag is set before validate so that a failing OK can show its one message.
        app_.keyMessageAllowed = true;
        if (!validate()) {
            return;
        }
        KeyTableState& keys = app_.keys;
        keys.transmitIndex = transmit_;
        for (int k = 0; k < kKeys; ++k) {
            keys.size[k] = size_[static_cast<std::size_t>(k)];
        }
        keys.persistent = persistent_;
        endDialog(desktop::kIdOk);
        return;
    }
    for (int k = 0; k < kKeys; ++k) {
        const auto& pair = kSizeButtons[static_cast<std::size_t>(k)];
        if (id == pair[0] || id == pair[1]) {
            // In each pair the second id is the 128 button and the first is the 40 button.
            clickSize(k, id == pair[1] ? kSize128 : kSize40);
            return;
        }
        if (id == kTransmitButtons[static_cast<std::size_t>(k)]) {
            selectTransmit(k);
            return;
        }
    }
    if (id == kTemporary || id == kPersistent) {
        persistent_ = id == kPersistent;
        return;
    }
    if (id == kHelpCommand) {
        app_.desktop.showHelpTopic(kHelpKeyEntry);
        return;
    }
    // Any other id, Cancel included, goes to the base Dialog.
    Dialog::onCommand(id);
}

bool runKeyEntry(CLocklyApp& app, desktop::Window* owner) {
    if (!app.adapter.supported()) {
        app.desktop.beep(desktop::Beep::Warning);
        desktop::MessageOptions options;
        options.beep = false;
        app.desktop.messageBox("No Corvex Wireless Ethernet Adapters found!", options);
        return false;
    }
    // Stale pending texts from an earlier run are cleared, so only this dialog's keys can be
    // written. A true result means the pending texts hold the keys to write.
    app.keys.wipePending();
    CKeyEntryDialog dialog(app);
    if (app.desktop.runModal(dialog, owner) != desktop::kIdOk) {
        app.keys.wipePending();
        app.warn(kKeyEntryCancelled);
        return false;
    }
    return true;
}

}  // namespace corvex::lockly
