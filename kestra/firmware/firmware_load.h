// "&Load New Firmware" (command 32773) and the firmware load it runs, which
// the command line's image runs too: the image goes into the adapter's flash
// memory through the library's FlashImage while the progress window (dialog
// 104) follows the load's events; the result is written in that window's
// caption, never in a message box.
//
// A file on a network file system (or one whose storage cannot be told) is
// first copied to the user's own firmware folder, so that the load reads a
// file that cannot change or vanish under it; the copy is removed after a
// good load and kept after a failed one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestra/core/kestra_app.h"
#include "kestra/firmware/firmware_progress_dialog.h"
#include "platform/posix/drive_kind.h"

namespace corvex::kestra {

// ---- Texts -------------------------------------------------------------------------------------
inline constexpr std::string_view kFirmwareLoadingLine =
    " Your Wireless Adapter is being loaded with new firmware!";

// The caption a load's result leaves; `fileName` fills the "%s".
std::string firmwareResultCaption(int result, std::string_view fileName);
// What follows the last "/" of `path`.
std::string firmwareFileName(std::string_view path);
// The user's own folder for copies of images: firmware/ in the per-user data
// directory (below $CORVEX_ROOT/user when set); empty when the user has none.
std::filesystem::path firmwareCopyFolder();

class FirmwareLoad {
  public:
    static constexpr int kCommand = 32773;
    // The image's compatibility word: at 0x166, else (0xFFFF) at 0x162.
    static constexpr std::size_t kCompatibilityEnd = 0x168;

    // What the load needs of the main window and of the machine.
    struct Hooks {
        std::function<desktop::Window*()> mainWindow;
        std::function<void()> stopMainTimer;
        // One 4000 ms period, then the normal one.
        std::function<void()> restartMainTimerAfterLoad;
        std::function<void(std::string line)> showStatusLine;
        // Where the file lies; tests answer for the machine.
        std::function<posix::DriveKind(const std::string& path)> driveKind = posix::driveKind;
        std::filesystem::path copyFolder = firmwareCopyFolder();
    };

    FirmwareLoad(CKestraApp& app, Hooks hooks);
    ~FirmwareLoad();
    FirmwareLoad(const FirmwareLoad&) = delete;
    FirmwareLoad& operator=(const FirmwareLoad&) = delete;

    // The command: checks for the adapter, asks for the file, loads it.
    void command();
    // Loads the image at `path` (the chosen one, or the command line's).
    void load(const std::string& path);
    // Card event 2: a progress event of the load.
    void onFlashProgress(const FlashProgress& progress);
    // Ends the progress window (the program is ending).
    void closeWindow();

    CFirmwareProgressDialog* progress() const { return progress_.get(); }
    bool loading() const { return loading_; }
    // The last load's target and whether it was a copy.
    const std::string& target() const { return target_; }
    bool copied() const { return copied_; }

  private:
    // Chooses the file to flash: the path, or a checked copy of it. False
    // when the copy could not be made.
    bool prepareTarget(const std::string& path, const std::string& fileName);
    // The adapter's part of the load; returns the result.
    int flash();
    // The image check of adapters that check images: 0, or the result that
    // ends the load.
    int checkImage();
    void endLoad(int result, const std::string& fileName);

    CKestraApp& app_;
    Hooks hooks_;
    std::unique_ptr<CFirmwareProgressDialog> progress_;
    bool loading_ = false;
    std::string target_;
    bool copied_ = false;
};

}  // namespace corvex::kestra
