// The two core dump windows: the adapter's memory (dialog 157, two files)
// and the driver's state of the adapter (dialog 190, one file holding two
// snapshots). Each takes its first dump, counts 30 seconds down on the
// window's timer (the window ignores its buttons and its closing until the
// dump ends), then takes the second.
//
// The files are private and written whole: a dump that fails or is refused
// leaves no partial file and keeps an earlier one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/diagnostics/core_dump.h"
#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// The folder the default dump names are in: the "InstallationPath" value
// when the registry holds one, else the user's data folder (the installed
// program data is read-only).
std::string dumpFolder(const CKestraApp& app);

// What both windows share: the status lines, the progress bar and the
// count-down.
class CoreDumpWindow : public desktop::Dialog {
  public:
    static constexpr int kProgress = 1431;
    static constexpr int kCountdownTimer = 1;
    static constexpr int kCountdownSeconds = 30;

    void onCommand(int id) override;
    void onTimer(int id) override;
    void onClose(int result) override;

    const std::string& firstLine() const { return firstLine_; }
    const std::string& secondLine() const { return secondLine_; }
    int progress() const { return progress_; }
    // Between the first dump and the end of the second.
    bool busy() const { return busy_; }

  protected:
    explicit CoreDumpWindow(CKestraApp& app) : app_(app) {}
    virtual int doDumpButton() const = 0;
    virtual void startDump() = 0;
    virtual void finishDump() = 0;
    virtual void abandonDump() {}
    void startCountdown();
    void show();

    CKestraApp& app_;
    std::string firstLine_;
    std::string secondLine_;
    int progress_ = 0;
    bool busy_ = false;
    int elapsed_ = 0;
};

class CCoreDumpDialog final : public CoreDumpWindow {
  public:
    static constexpr int kDialogId = 157;
    static constexpr int kFile1 = 1427;
    static constexpr int kFile2 = 1428;
    static constexpr int kDoDump = 1429;
    static constexpr int kFirstLine = 1430;
    static constexpr int kSecondLine = 1432;
    static constexpr std::size_t kMaxName = 256;

    explicit CCoreDumpDialog(CKestraApp& app) : CoreDumpWindow(app) {}
    int dialogId() const override { return kDialogId; }
    void onOpen() override;

    std::string file1;
    std::string file2;

  private:
    int doDumpButton() const override { return kDoDump; }
    void startDump() override;
    void finishDump() override;
    // Reads and writes one dump; false (with the first line saying why)
    // when it failed.
    bool dumpTo(const std::string& name);
};

class CDriverCoreDumpDialog final : public CoreDumpWindow {
  public:
    static constexpr int kDialogId = 190;
    static constexpr int kFile = 1505;
    static constexpr int kDoDump = 1502;
    static constexpr int kFirstLine = 1503;
    static constexpr int kSecondLine = 1504;
    static constexpr std::size_t kMaxName = 256;

    explicit CDriverCoreDumpDialog(CKestraApp& app) : CoreDumpWindow(app) {}
    int dialogId() const override { return kDialogId; }
    void onOpen() override;

    std::string file;

  private:
    int doDumpButton() const override { return kDoDump; }
    void startDump() override;
    void finishDump() override;
    void abandonDump() override { out_.discard(); }
    void readFailed(const std::string& reason);

    diagnostics::DumpFile out_;
    std::vector<std::uint8_t> buffer_;
    int size_ = 0;
};

}  // namespace corvex::kestra
