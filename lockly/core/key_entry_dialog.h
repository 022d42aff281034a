// The key entry dialog (139, "Enter WEP Key(s)"): up to four keys in
// hexadecimal, their sizes, the transmit key and the persistence choice. Its
// controls are the members below; the view sets them and presses the buttons.
// An accepted dialog leaves the validated key texts, upper case, as the key
// table's pending texts.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lockly/core/lockly_app.h"
#include "platform/desktop.h"

namespace corvex::lockly {

inline constexpr std::string_view kHeading40 = "WEP Keys are 5 bytes (10 hexadecimal digits)";
inline constexpr std::string_view kHeading128 = "WEP Keys are 13 bytes (26 hexadecimal digits)";
inline constexpr std::string_view kHeadingMixed =
    "WEP Keys are 5 or 13 bytes (10 or 26 hexadecimal digits)";
inline constexpr std::string_view kSlowWepNote = "The WL2250 only supports WEP at 1 and 2 Mbps";
inline constexpr std::string_view kNeedKey = "You must enter a WEP Key!";
inline constexpr std::string_view kNeedTransmitKey =
    "You must select an existing WEP Key for the Transmit Key!";
inline constexpr std::string_view kKeyEntryCancelled = "WEP Key Not Used - Cancelled By User";

// "WEP Key N must be 10 Hex digits!" or "... 26 ...".
std::string keyLengthMessage(int key, std::size_t expected);

class CKeyEntryDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 139;
    static constexpr std::string_view kCaption = "Enter WEP Key(s)";
    static constexpr int kHeading = 1025;
    static constexpr std::array<int, kKeys> kSetBoxes{1042, 1043, 1044, 1045};
    static constexpr std::array<int, kKeys> kTransmitButtons{1021, 1022, 1023, 1024};
    static constexpr std::array<int, kKeys> kKeyBoxes{1013, 1014, 1018, 1019};
    // Per key: the "40" and the "128" button.
    static constexpr std::array<std::array<int, 2>, kKeys> kSizeButtons{
        {{1030, 1031}, {1032, 1033}, {1034, 1035}, {1036, 1037}}};
    static constexpr int kTemporary = 1015;
    static constexpr int kPersistent = 1016;
    static constexpr int kNote = 1020;
    static constexpr std::size_t kMaxKeyText = 26;

    explicit CKeyEntryDialog(CLocklyApp& app);
    ~CKeyEntryDialog() override;

    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    // OK validates; Cancel ends; a size button's id clicks it; a transmit
    // button's id selects it; 1015 and 1016 choose the key type.
    void onCommand(int id) override;

    // ---- Controls --------------------------------------------------------------------
    void setKeyText(int key, std::string_view text);
    const std::string& keyText(int key) const { return text_[static_cast<std::size_t>(key)]; }
    // A click on key `key`'s size button (kSize40 or kSize128).
    void clickSize(int key, int size);
    int size(int key) const { return size_[static_cast<std::size_t>(key)]; }
    void selectTransmit(int key);
    int transmit() const { return transmit_; }
    void setPersistent(bool persistent) { persistent_ = persistent; }
    bool persistent() const { return persistent_; }
    bool keySet(int key) const { return app_.keys.set[key]; }

    const std::string& heading() const { return heading_; }
    const std::string& note() const { return note_; }
    bool keysTwoToFourEnabled() const { return fourKeys_; }
    bool size128Enabled() const { return keys128_; }

  private:
    // The validation of OK; shows its message under the message rule.
    bool validate();
    void message(std::string_view text);

    CLocklyApp& app_;
    std::array<std::string, kKeys> text_;
    std::array<int, kKeys> size_{};
    int transmit_ = 0;
    bool persistent_ = true;
    std::string heading_{kHeading40};
    std::string note_;
    bool fourKeys_ = true;
    bool keys128_ = true;
};

// The "Enter WEP key" command's dialog part: refuses without an adapter,
// runs the dialog, and on OK stores the choices into the key table state.
// True when keys are to be written.
bool runKeyEntry(CLocklyApp& app, desktop::Window* owner);

}  // namespace corvex::lockly
