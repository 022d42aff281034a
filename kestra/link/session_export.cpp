/*
 * Offers a save dialog with CSV and JSON lines filters and writes a link window's whole session
 * log to the chosen file in the format of the chosen filter, warning the user when the write
 * fails.
 */
#include "kestra/link/session_export.h"

namespace corvex::kestra::link {

desktop::FileDialogRequest exportRequest(std::string_view title, std::string_view baseName) {
    desktop::FileDialogRequest request;
    request.title = std::string(title);
    request.filters = {{"CSV Files (*.csv)", {"*.csv"}},
                       {"JSON Lines Files (*.jsonl)", {"*.jsonl"}}};
    request.initialFileName = std::string(baseName) + ".csv";
    request.defaultExtension = "csv";
    return request;
}

bool exportSession(desktop::Desktop& desktop, const session::SessionLog& log,
                   std::string_view title, std::string_view baseName) {
    const auto choice = desktop.saveFileDialog(exportRequest(title, baseName));
    // A cancelled dialog writes nothing and shows no message.
    if (!choice) {
        return false;
    }
    // filterIndex 1 picks JSON lines; any other index, CSV.
    const session::Format format =
        choice->filterIndex == 1 ? session::Format::JsonLines : session::Format::Csv;
    // The whole text is built before the single write, so a failure leaves no partly exported rows
    // from this call.
    if (const auto error = session::writeWholeFile(choice->path, log.text(format))) {
        desktop.warning("Cannot export the session: " + *error);
        return false;
    }
    return true;
}

}  // namespace corvex::kestra::link
