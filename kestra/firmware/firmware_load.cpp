#include "kestra/firmware/firmware_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "contract/firmware_image.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_file.h"
#include "radiocard/image_file.h"
#include "radiocard/results.h"

namespace corvex::kestra {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kCopyFolderMode = 0700;
constexpr mode_t kCopyMode = 0600;
constexpr std::size_t kCopyChunk = 64 * 1024;

// True when both paths name one existing file, however they are spelt.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the regular file `source` to `target`: into a fresh temporary file
// in the target's folder, flushed, then renamed over the target, so that the
// target is the whole new copy or what it was before. The folder is made
// (the user's alone) when missing. False when anything fails; the temporary
// file is gone then.
bool copyInto(const std::string& source, const fs::path& target) {
    const fs::path folder = target.parent_path();
    if (folder.empty() || posix::ensureTrustedDirectory(folder, kCopyFolderMode,
                                                        posix::DirectoryTrust::forThisProcess(),
                                                        posix::ExistingMode::Restrict)) {
        return false;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string temporary = target.string() + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, kCopyMode) == 0;
    std::vector<char> chunk(kCopyChunk);
    while (ok) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(out, chunk.data(), static_cast<std::size_t>(n));
    }
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

}  // namespace

// ---- Texts -------------------------------------------------------------------------------------

std::string firmwareResultCaption(int result, std::string_view fileName) {
    if (auto text = radiocard::flashResultText(result, fileName)) {
        return *text;
    }
    if (result == radiocard::kErrorAccessDenied) {
        // The driver host keeps firmware updates to privileged users.
        return "Firmware Upgrade Failed! (Access Denied)";
    }
    return "Firmware Upgrade Failed!";
}

std::string firmwareFileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

fs::path firmwareCopyFolder() {
    const fs::path user = paths::userDataDir();
    return user.empty() ? fs::path() : user / "firmware";
}

// ---- The command and the load ------------------------------------------------------------------

FirmwareLoad::FirmwareLoad(CKestraApp& app, Hooks hooks) : app_(app), hooks_(std::move(hooks)) {}

FirmwareLoad::~FirmwareLoad() {
    closeWindow();
}

void FirmwareLoad::closeWindow() {
    // Only ended here: the load may still be using the object.
    if (progress_ != nullptr) {
        progress_->close();
    }
}

void FirmwareLoad::command() {
    if (loading_) {
        return;
    }
    const AdapterState& adapter = app_.adapter;
    if ((adapter.supported() && app_.card.IsInserted() == 0) || adapter.count() == 0) {
        app_.warn(kNoAdaptersFound);
        return;
    }
    desktop::FileDialogRequest request;
    request.title = "Open";
    request.initialDirectory = desktop::hostPath(app_.settings.firmwarePath);
    request.filters = {{"Firmware Image Files (*.img)", {"*.img"}}, {"All Files (*.*)", {"*.*"}}};
    request.defaultExtension = "img";
    request.fileMustExist = true;
    const std::optional<std::string> chosen = app_.desktop.openFileDialog(request);
    if (!chosen) {
        return;
    }
    load(*chosen);
}

void FirmwareLoad::load(const std::string& path) {
    // Only an adapter of the family is loaded; with anything else no load
    // starts, and so no loading flag is left behind.
    // Nor does one start while the program is ending: its window could not
    // open any more.
    if (loading_ || !app_.adapter.supported() || app_.desktop.quitting()) {
        return;
    }
    loading_ = true;
    app_.firmwareLoading = true;
    const std::string fileName = firmwareFileName(path);
    const bool ready = prepareTarget(path, fileName);

    // A new progress window in place of the last one.
    if (progress_ != nullptr) {
        progress_->close();
        progress_.reset();
    }
    desktop::Window* owner = hooks_.mainWindow ? hooks_.mainWindow() : nullptr;
    progress_ = std::make_unique<CFirmwareProgressDialog>(app_.desktop, owner);
    app_.desktop.openModeless(*progress_, owner);
    // The window stands for the load's messages: card events show no box.
    app_.messageFlag = true;

    const int result = ready ? flash() : radiocard::kFlashCannotOpen;
    endLoad(result, fileName);
}

bool FirmwareLoad::prepareTarget(const std::string& path, const std::string& fileName) {
    target_ = path;
    copied_ = false;
    const posix::DriveKind kind =
        hooks_.driveKind ? hooks_.driveKind(path) : posix::DriveKind::Unknown;
    if (kind == posix::DriveKind::Local) {
        return true;
    }
    // A file that can change or vanish under the load is read from a copy
    // of the user's own, under its own name.
    if (fileName.empty() || hooks_.copyFolder.empty()) {
        return false;
    }
    const fs::path copy = hooks_.copyFolder / fileName;
    target_ = copy.string();
    if (sameFile(path, target_)) {
        // The chosen file is the copy already: neither copied nor removed.
        return true;
    }
    if (!copyInto(path, copy)) {
        return false;
    }
    copied_ = true;
    return true;
}

int FirmwareLoad::checkImage() {
    std::ifstream file(target_, std::ios::binary);
    if (!file) {
        return radiocard::kFlashCannotOpen;
    }
    const std::optional<std::uint16_t> level = app_.caps.hardwareLevel();
    if (!level) {
        return 0;  // a capabilities record of 128 bytes tells no level
    }
    std::array<std::uint8_t, kCompatibilityEnd> header{};
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (file.gcount() != static_cast<std::streamsize>(header.size())) {
        // Too short to hold the word: FlashImage tells what is wrong with it.
        return 0;
    }
    if (fw::compatibilityWord(header) < *level) {
        return radiocard::kFlashIncompatible;
    }
    return 0;
}

int FirmwareLoad::flash() {
    MyCCard7300& card = app_.card;
    // The capabilities again, into a cleared record.
    app_.caps = CapsRecord{};
    card.ReadRID(rid::kCapabilities, app_.caps.data(), static_cast<int>(rid_size::kCapabilities));
    if (app_.caps.hasHardware(hwcaps::kNewerRadio)) {
        if (const int r = checkImage(); r != 0) {
            return r;
        }
    }

    const std::optional<bool> radioOn = app_.readRadioOn();
    card.radioOff();
    // Only a configuration read from the adapter now is given back to it.
    const bool configRead =
        succeeded(card, card.GetConfiguration(app_.config, app_.apList, app_.ssids, 0));
    if (configRead) {
        app_.configRead = true;
    }
    // The events that arrive while the library loads wait until the load
    // is over; its own progress events go straight to the window.
    app_.holdCardEvents();
    const int result = card.FlashImage(target_);
    if (configRead) {
        card.SetConfiguration(app_.config, app_.apList, app_.ssids, 0);
    }
    if (radioOn.has_value() && !*radioOn) {
        card.radioOff();
    }
    card.KeepAwake();
    // The new firmware may bring another signal-strength table and other
    // capabilities.
    const auto table = app_.readSignalTable();
    card.GetCaps(app_.caps);
    app_.scale.adoptSignalTable(table, app_.caps);
    return result;
}

void FirmwareLoad::endLoad(int result, const std::string& fileName) {
    if (result == radiocard::kFlashDone) {
        app_.desktop.beep(desktop::Beep::Simple);
        progress_->showPercent(CProgressDialog::kRangeMax);
        progress_->setTitle(firmwareResultCaption(result, fileName));
        if (copied_) {
            std::error_code ignored;
            fs::remove(target_, ignored);
        }
    } else {
        app_.desktop.beep(desktop::Beep::Warning);
        progress_->setTitle(firmwareResultCaption(result, fileName));
    }
    progress_->setFinished(true);
    app_.firmwareLoading = false;
    loading_ = false;
    // Events kept during the load are handled now, still without boxes.
    app_.releaseCardEvents();
    app_.messageFlag = false;
}

void FirmwareLoad::onFlashProgress(const FlashProgress& event) {
    if (!loading_ || progress_ == nullptr) {
        return;  // no load of this program's runs
    }
    const std::uint32_t stage = event.stage;
    progress_->setTitle(std::string(radiocard::flashStageText(stage)));
    const bool complete = stage == flashstage::kComplete;
    const bool failed = !complete && stage != flashstage::kBegun && stage != flashstage::kErasing &&
                        stage != flashstage::kWriting && stage != flashstage::kRestarting;
    if (stage == flashstage::kBegun) {
        app_.firmwareLoading = true;
        if (hooks_.stopMainTimer) {
            hooks_.stopMainTimer();
        }
        if (hooks_.showStatusLine) {
            hooks_.showStatusLine(std::string(kFirmwareLoadingLine));
        }
    } else if (complete) {
        app_.desktop.beep(desktop::Beep::Simple);
    } else if (failed) {
        app_.desktop.beep(desktop::Beep::Warning);
    }
    progress_->showPercent(complete ? CProgressDialog::kRangeMax : event.percent);
    if (complete || failed) {
        progress_->setFinished(true);
        app_.firmwareLoading = false;
        if (hooks_.restartMainTimerAfterLoad) {
            hooks_.restartMainTimerAfterLoad();
        }
    }
}

}  // namespace corvex::kestra
