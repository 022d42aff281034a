// "E&xport...": the rows a link window has logged, written to a file the
// user names, as CSV or JSON lines by the filter chosen.
#pragma once

#include <string>
#include <string_view>

#include "adapter/session/session_rows.h"
#include "platform/desktop.h"

namespace corvex::kestra::link {

// The save dialog's request: CSV first, then JSON lines, the name
// `baseName` + ".csv".
desktop::FileDialogRequest exportRequest(std::string_view title, std::string_view baseName);

// Asks for the file and writes the whole log, or nothing: a failure shows
// "Cannot export the session: " + the reason naming the file. Returns true
// when the file was written.
bool exportSession(desktop::Desktop& desktop, const session::SessionLog& log,
                   std::string_view title, std::string_view baseName);

}  // namespace corvex::kestra::link
