/*
 * Fills the debug info window. onOpen reads the driver's resources from the registry on NT, plus
 * the processor type byte, configuration, caps, statistics and driver version, then starts the
 * refresh timer. Each tick reloads the statistics and calls refresh, which rebuilds two parallel
 * texts with one label and one value per row. The labels are stored only on the first refresh; the
 * values are replaced every time. A tick that finds the card gone or its statistics unreadable
 * stops the timer and ends the dialog with kGone.
 */
#include "kestra/diagnostics/debug_info_dialog.h"

#include <fmt/format.h>

#include "adapter/diagnostics/core_dump.h"
#include "radiocard/results.h"

namespace corvex::kestra {

namespace {

// Returns the DWORD named value under the adapter's driver key in LocalMachine. It returns kept
// when the query fails, the type is not DWORD or no number is held, so a missing entry leaves the
// field's current value unchanged.
std::uint32_t dword(CKestraApp& app, std::string_view name, std::uint32_t kept) {
    RegValue v;
    if (app.registry.queryValue(Hive::LocalMachine, app.adapter.driverKey, name, v).ok() &&
        v.type == RegType::Dword && v.number() != nullptr) {
        return *v.number();
    }
    return kept;
}

}  // namespace

std::string processorTypeText(std::optional<char> type, int lastError) {
    // No byte was read: the card's last error tells access denied apart from other failures.
    if (!type) {
        return lastError == radiocard::kErrorAccessDenied ? "Unknown (access denied)" : "Unknown";
    }
    if (*type == '0') {
        return "K601";
    }
    if (*type == '1') {
        return "K602";
    }
    return "Need V1.14 Boot Block or newer";
}

void CDebugInfoDialog::onOpen() {
    const bool nt = app_.desktop.osVersion().isNT();
    // Only on NT with a known driver key; otherwise the three fields stay 0 and refresh does not
    // show them.
    if (nt && app_.adapter.supported() && !app_.adapter.driverKey.empty()) {
        irq_ = dword(app_, "InterruptNumber", irq_);
        ioBase_ = dword(app_, "IoBaseAddress", ioBase_);
        memory_ = dword(app_, "PCCARDAttributeMemoryAddress", memory_);
    }
    window()->centre();
    if (app_.adapter.supported()) {
        std::uint8_t type = 0;
        // Reads one byte at kProcessorTypeAddress; LastError is fetched after that call so it
        // describes this read.
        const bool read = diagnostics::readOk(
            app_.card, app_.card.ReadAuxRegBytes(kProcessorTypeAddress, &type, 1));
        processor_ =
            processorTypeText(read ? std::optional<char>(static_cast<char>(type)) : std::nullopt,
                              app_.card.LastError());
        // These fill the app_ fields that refresh reads; on an unsupported adapter they keep their
        // previous contents.
        app_.card.GetConfiguration(app_.config, app_.apList, app_.ssids, 0);
        app_.card.GetCaps(app_.caps);
        app_.card.GetStats(app_.stats);
        app_.card.GetDriverVersion(driverVersion_);
    }
    // The period comes from settings; first_ is set before refresh so the labels get built.
    window()->setTimer(kTimer, app_.settings.screenUpdateTime);
    first_ = true;
    refresh();
}

void CDebugInfoDialog::onTimer(int id) {
    if (id != kTimer) {
        return;
    }
    if (app_.adapter.supported()) {
        // IsInserted is checked first, so GetStats is not called when it reports 0.
        if (app_.card.IsInserted() == 0 || !succeeded(app_.card, app_.card.GetStats(app_.stats))) {
            window()->killTimer(kTimer);
            endDialog(kGone);
            return;
        }
    }
    refresh();
}

void CDebugInfoDialog::refresh() {
    const std::string caption = std::string(kDefaultModelName) + " Debug Info";
    window()->setTitle(caption);
    // labels starts with two rows (caption and a 35-dash rule) and values with two empty ones, so
    // each line() call adds a label and its value on the same row.
    std::string labels = caption + "\n" + std::string(35, '-');
    std::string values = "\n";
    auto line = [&](std::string_view label, const std::string& value) {
        labels += "\n";
        labels += label;
        values += "\n=    " + value;
    };
    const bool nt = app_.desktop.osVersion().isNT();
    const auto figures = app_.scale.debugFigures(app_.status);
    line("Processor Type", processor_);
    line("Firmware Version", "V" + app_.caps.firmwareVersion());
    line("Boot Block Version", bootBlockVersionText(app_.caps.bootBlockVersion()));
    line("NDIS Driver Version", "V" + driverVersion_);
    if (nt) {
        // The ranges are fixed spans from the base, 0x40 ports and 0x1000 bytes; for example,
        // ioBase_ 0x300 shows as "0300 - 033F".
        line("I/O Port Range", fmt::format("{:04X} - {:04X}", ioBase_, ioBase_ + 0x3F));
        line("Memory Window", fmt::format("{:05X} - {:05X}", memory_, memory_ + 0xFFF));
        line("IRQ", std::to_string(irq_));
    }
    line("Max Signal Strength", std::to_string(figures.strengthMaximum));
    line("Current Signal Strength",
         fmt::format("{}   ({}%)", figures.rawStrength, figures.strengthPercent));
    line("Max Signal Quality", std::to_string(figures.qualityMaximum));
    line("Current Signal Quality",
         fmt::format("{}   ({}%)", figures.rawQuality, figures.qualityPercent));
    line("Missed Beacons", std::to_string(app_.stats.value(Statistics32::kMissedBeacons)));
    line("WEP (Wired Equivalent Privacy)", app_.config.wepEnabled() ? "Enabled" : "Not Enabled");
    line("WEP Errors", std::to_string(app_.stats.value(Statistics32::kRxWepErrors)));
    line("WEP OK", std::to_string(app_.stats.value(Statistics32::kRxWepOk)));
    // Labels are stored once, and labelWrites_ counts how often; values_ is replaced on every
    // refresh.
    if (first_) {
        labels_ = std::move(labels);
        ++labelWrites_;
        first_ = false;
    }
    values_ = std::move(values);
    window()->invalidate();
}

}  // namespace corvex::kestra
