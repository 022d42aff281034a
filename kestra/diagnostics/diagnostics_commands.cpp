/*
 * Dispatches a diagnostics menu item. Debug needs only a supported adapter and leaves the status
 * timer alone. Every other item first requires a supported, inserted adapter; two of them then
 * only warn. For the rest, the status timer is stopped. The firmware patcher then runs its own
 * flow and restarts the timer on each of its exits, while the remaining items run the modal window
 * windowFor returns, if any, and restart the timer afterwards.
 */
#include "kestra/diagnostics/diagnostics_commands.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "adapter/diagnostics/core_dump.h"
#include "adapter/diagnostics/dump_text.h"
#include "kestra/diagnostics/core_dump_dialogs.h"
#include "kestra/diagnostics/debug_info_dialog.h"
#include "kestra/diagnostics/dump_dialogs.h"
#include "kestra/firmware/firmware_progress_dialog.h"

namespace corvex::kestra {

namespace {

bool adapterOpen(CKestraApp& app) {
    return app.adapter.supported() && app.card.IsInserted() != 0;
}

// Returns nullptr for items without a window here, such as Debug, the warned items and
// PatchFirmware; the caller checks for it.
std::unique_ptr<desktop::Dialog> windowFor(CKestraApp& app, DiagnosticsItem item) {
    using enum DiagnosticsItem;
    switch (item) {
        case CoreDump:
            return std::make_unique<CCoreDumpDialog>(app);
        case DriverCoreDump:
            return std::make_unique<CDriverCoreDumpDialog>(app);
        case RidDump:
            return std::make_unique<CRidDumpDialog>(app);
        case WriteRid:
            return std::make_unique<CWriteRidDialog>(app);
        case MemoryDump:
            return std::make_unique<CMemoryDumpDialog>(app);
        case MemoryModify:
            return std::make_unique<CMemoryModifyDialog>(app);
        case RegisterDump:
            return std::make_unique<CRegisterDumpDialog>(app);
        case RegisterModify:
            return std::make_unique<CRegisterModifyDialog>(app);
        case PageDump:
            return std::make_unique<CPageDumpDialog>(app);
        default:
            return nullptr;
    }
}

// The firmware patcher: a patch file chosen, its entries written one by one
// with the progress window showing how far it got.
void patchFirmware(CKestraApp& app, desktop::Window* owner, const StatusTimer& timer) {
    // Only an existing file with the .pat extension, or any file, can be chosen.
    desktop::FileDialogRequest request;
    request.filters = {{"Firmware Patch Files (*.pat)", {"*.pat"}}, {"All Files (*.*)", {"*.*"}}};
    request.defaultExtension = "pat";
    request.fileMustExist = true;
    const auto chosen = app.desktop.openFileDialog(request);
    if (!chosen) {
        // Cancelled: the timer restarts here as on every other exit.
        timer.restart();
        return;
    }
    // A progress window still open from an earlier patch gives way.
    if (app.patchProgress && app.patchProgress->window() != nullptr) {
        app.patchProgress->window()->endDialog(desktop::kIdCancel);
    }
    // The firmware load's progress window, under the patch's caption.
    auto progress = std::make_shared<CFirmwareProgressDialog>(app.desktop, owner);
    progress->setTitle("Writing Firmware Patch...");
    progress->setFinished(false);
    // Kept in app.patchProgress so the next patch can find and close it.
    app.patchProgress = progress;
    app.desktop.openModeless(*progress, owner);
    // Every exit after the window opens goes through finish: the caption carries the result, the
    // window is marked finished and the timer restarts.
    auto finish = [&](std::string text) {
        progress->setTitle(std::move(text));
        progress->setFinished(true);
        timer.restart();
    };
    std::ifstream in(desktop::hostPath(*chosen), std::ios::binary);
    std::error_code ec;
    // The size serves only the entry count and the percentage; failing to open the stream or get
    // the size stops before any write.
    const auto size = std::filesystem::file_size(desktop::hostPath(*chosen), ec);
    if (!in || ec) {
        finish(fmt::format("ERROR: Cannot Open File \"{}\" for Input.", *chosen));
        return;
    }
    // Entries are counted by whole entries, so a trailing partial entry is not included.
    const std::uint64_t entries = size / diagnostics::kPatchEntryBytes;
    std::uint64_t written = 0;
    while (const auto entry = diagnostics::readPatchEntry(in)) {
        // Each entry's 16-bit value goes to its address low byte first.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(entry->value),
                                       static_cast<std::uint8_t>(entry->value >> 8)};
        if (!diagnostics::readOk(app.card, app.card.WriteAuxRegBytes(entry->address, bytes, 2))) {
            finish(fmt::format("ERROR: Firmware Patch Failed! ({} of {} entries written)", written,
                               entries));
            return;
        }
        ++written;
        // Percent by bytes written: with 10 entries, after 3 the value is 3*k*100/(10*k) = 30; the
        // max with 1 keeps a zero size from dividing by zero.
        progress->showPercent(static_cast<std::uint32_t>(written * diagnostics::kPatchEntryBytes *
                                                         100 / std::max<std::uint64_t>(size, 1)));
    }
    progress->showPercent(100);
    finish("Firmware Patch Complete!");
}

}  // namespace

void runDiagnosticsCommand(CKestraApp& app, desktop::Window* owner, DiagnosticsItem item,
                           const StatusTimer& timer) {
    // On an unsupported adapter this does nothing and shows no warning.
    if (item == DiagnosticsItem::Debug) {
        if (app.adapter.supported()) {
            CDebugInfoDialog debug(app);
            app.desktop.runModal(debug, owner);
        }
        return;
    }
    // No adapter: only the warning, with the timer untouched.
    if (!adapterOpen(app)) {
        app.warn(kNoAdaptersFound);
        return;
    }
    if (item == DiagnosticsItem::K300Dump) {
        app.warn(kK300NotSupported);
        return;
    }
    if (item == DiagnosticsItem::BeaconsPerFrequency) {
        app.warn(kBeaconsNotSupported);
        return;
    }
    // The timer stops only after every warning path; each path below restarts it.
    timer.stop();
    if (item == DiagnosticsItem::PatchFirmware) {
        patchFirmware(app, owner, timer);
        return;
    }
    if (auto window = windowFor(app, item)) {
        app.desktop.runModal(*window, owner);
    }
    timer.restart();
}

}  // namespace corvex::kestra
