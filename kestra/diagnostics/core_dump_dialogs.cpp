/*
 * Runs the two core dump windows on a shared count-down. A dump command calls the subclass's
 * startDump, which writes the first dump and then calls startCountdown. After that, onTimer ticks
 * once a second and updates the progress and the remaining-time line; after kCountdownSeconds
 * ticks it clears busy_ and calls finishDump for the second dump. While busy_ is set, onCommand
 * drops every command, and onClose calls abandonDump. The adapter dialog writes each dump to its
 * own file through dumpTo, while the driver dialog keeps one file open across both snapshots and
 * commits it only after the second.
 */
#include "kestra/diagnostics/core_dump_dialogs.h"

#include <fmt/format.h>

#include <new>

#include "platform/posix/paths.h"

namespace corvex::kestra {

namespace {

// Count-down timer period: one tick per second, in milliseconds.
constexpr std::uint32_t kSecondMs = 1000;

// The same wording is used when the file cannot be opened and when writing or committing it fails.
std::string cannotOpen(const std::string& name) {
    return fmt::format("ERROR: Cannot Open File \"{}\" for Output.", name);
}

}  // namespace

std::string dumpFolder(const CKestraApp& app) {
    // A non-empty Install/InstallationPath profile value wins; an empty or absent one falls back
    // to the user data folder.
    const std::string configured = app.profile.getString("Install", "InstallationPath", "");
    if (!configured.empty()) {
        return configured;
    }
    return paths::userDataDir().string();
}

// ---- The count-down ----------------------------------------------------------------------------

void CoreDumpWindow::onCommand(int id) {
    // While busy_ is set no command reaches desktop::Dialog::onCommand, so the window's buttons do
    // nothing until the count-down ends.
    if (busy_) {
        return;  // neither the buttons nor closing while a dump runs
    }
    if (id == doDumpButton()) {
        // startDump may stop early with an error line and no count-down; show repaints in both
        // cases so that line appears.
        startDump();
        show();
        return;
    }
    desktop::Dialog::onCommand(id);
}

void CoreDumpWindow::startCountdown() {
    progress_ = 100;
    // busy_ spans the end of the first dump to the start of the second; onTimer ignores ticks
    // without it.
    busy_ = true;
    elapsed_ = 0;
    window()->setTimer(kCountdownTimer, kSecondMs);
}

void CoreDumpWindow::onTimer(int id) {
    // A stray timer id, or a tick after the wait ended or was abandoned, changes nothing.
    if (id != kCountdownTimer || !busy_) {
        return;
    }
    ++elapsed_;
    // Integer percent of the wait: 15 ticks give 15*100/30 = 50, and the 30th gives 100.
    progress_ = elapsed_ * 100 / kCountdownSeconds;
    secondLine_ = fmt::format("Time Remaining {} seconds", kCountdownSeconds - elapsed_);
    // On the last tick the timer stops and busy_ clears before finishDump, so the buttons work
    // again whether the second dump succeeds or not.
    if (elapsed_ >= kCountdownSeconds) {
        window()->killTimer(kCountdownTimer);
        secondLine_.clear();
        progress_ = 100;
        busy_ = false;
        finishDump();
    }
    show();
}

void CoreDumpWindow::onClose(int /*result*/) {
    // The program is ending under a running dump: nothing half-written stays.
    if (busy_) {
        // busy_ clears before abandonDump, so a later tick does nothing; the base abandonDump is
        // empty.
        busy_ = false;
        abandonDump();
    }
}

void CoreDumpWindow::show() {
    if (window() != nullptr) {
        window()->invalidate();
    }
}

// ---- The adapter dump --------------------------------------------------------------------------

void CCoreDumpDialog::onOpen() {
    window()->centre();
    // Default names are filled only for a supported adapter; otherwise file1 and file2 keep what
    // they held.
    if (app_.adapter.supported()) {
        const std::string folder = dumpFolder(app_);
        file1 = folder + "\\Core7300.1";
        file2 = folder + "\\Core7300.2";
    }
}

void CCoreDumpDialog::startDump() {
    secondLine_.clear();
    // The host paths are compared, not the typed strings, and the check runs before anything is
    // written.
    if (diagnostics::sameFile(desktop::hostPath(file1), desktop::hostPath(file2))) {
        firstLine_ = "ERROR: Core Dump 1 and Core Dump 2 must be different files.";
        return;
    }
    firstLine_ = "Writing Core Dump 1 to File: " + file1;
    // dumpTo has already put the reason in firstLine_; no count-down starts.
    if (!dumpTo(file1)) {
        return;
    }
    firstLine_ = "Core Dump 1 Complete... Waiting 30 seconds";
    startCountdown();
}

void CCoreDumpDialog::finishDump() {
    firstLine_ = "Writing Core Dump 2 to File: " + file2;
    // On a failed second dump the bar stays at 0 under dumpTo's error line.
    progress_ = 0;
    if (!dumpTo(file2)) {
        return;
    }
    firstLine_ = "Core Dump Complete!";
    progress_ = 100;
}

bool CCoreDumpDialog::dumpTo(const std::string& name) {
    // Each early return below leaves out uncommitted; only commit after a full write finishes the
    // file.
    diagnostics::DumpFile out;
    if (!out.open(desktop::hostPath(name))) {
        firstLine_ = cannotOpen(name);
        return false;
    }
    if (!app_.adapter.supported()) {
        firstLine_ = "Unsupported function for this adapter!";
        return false;
    }
    std::vector<std::uint8_t> dump;
    // readAdapterDump yields a value only on failure, and that value is the text shown.
    if (const auto failure = diagnostics::readAdapterDump(app_.card, dump)) {
        firstLine_ = fmt::format("ERROR: Cannot Read Adapter Memory ({})", *failure);
        return false;
    }
    if (!out.write(dump) || !out.commit()) {
        firstLine_ = cannotOpen(name);
        return false;
    }
    return true;
}

// ---- The driver dump ---------------------------------------------------------------------------

void CDriverCoreDumpDialog::onOpen() {
    window()->centre();
    if (app_.adapter.supported()) {
        // One file receives both snapshots.
        file = dumpFolder(app_) + "\\NDIS7300.cor";
    }
}

// Shared failure path: reports the reason, discards the open file and empties the buffer.
void CDriverCoreDumpDialog::readFailed(const std::string& reason) {
    firstLine_ = fmt::format("ERROR: Cannot Read the NDIS Driver Core Dump ({})", reason);
    out_.discard();
    buffer_.clear();
}

void CDriverCoreDumpDialog::startDump() {
    secondLine_.clear();
    firstLine_ = "Writing Core Dump 1 to File: " + file;
    // out_ stays open from here until finishDump, so both snapshots go into the same file.
    if (!out_.open(desktop::hostPath(file))) {
        firstLine_ = cannotOpen(file);
        return;
    }
    if (!app_.adapter.supported()) {
        firstLine_ = "Unsupported function for this adapter!";
        out_.discard();
        return;
    }
    std::string reason;
    // driverDumpSize returns an empty optional and fills reason when the size cannot be read.
    const auto size = diagnostics::driverDumpSize(app_.card, reason);
    if (!size) {
        readFailed(reason);
        return;
    }
    // size_ and buffer_ are kept for the second snapshot in finishDump.
    size_ = *size;
    try {
        // reserve can throw bad_alloc for a large size; the catch turns that into a status line
        // and drops the file.
        buffer_.reserve(static_cast<std::size_t>(size_));
    } catch (const std::bad_alloc&) {
        firstLine_ = "ERROR: Cannot Allocate Memory for Buffer";
        out_.discard();
        return;
    }
    if (const auto failure = diagnostics::readDriverSnapshot(app_.card, buffer_, size_)) {
        readFailed(*failure);
        return;
    }
    if (!out_.write(buffer_)) {
        firstLine_ = cannotOpen(file);
        return;
    }
    firstLine_ = "Core Dump 1 Complete... Waiting 30 seconds";
    startCountdown();
}

void CDriverCoreDumpDialog::finishDump() {
    firstLine_ = "Writing Core Dump 2 To File: " + file;
    progress_ = 0;
    // The second snapshot reuses the same buffer and size and is appended to the still-open file;
    // commit follows only after it.
    if (const auto failure = diagnostics::readDriverSnapshot(app_.card, buffer_, size_)) {
        readFailed(*failure);
        return;
    }
    if (!out_.write(buffer_) || !out_.commit()) {
        firstLine_ = cannotOpen(file);
        buffer_.clear();
        return;
    }
    buffer_.clear();
    // clear keeps the reserved capacity; shrink_to_fit releases it once the dump is done.
    buffer_.shrink_to_fit();
    firstLine_ = "Core Dump Complete!";
    progress_ = 100;
}

}  // namespace corvex::kestra
