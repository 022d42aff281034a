// The Qt views of the diagnostics windows. Each control carries its
// identifier as its object name; the dump windows draw their text on white
// in a fixed-pitch font 6 or 8 pixels per character (DumpCanvas).
#pragma once

#include <QWidget>

#include "kestra/diagnostics/dump_dialogs.h"

namespace corvex::qt {
class QtDesktop;
}

namespace corvex::kestra {

// A dump's text area: cleared to white, one line per text line height,
// then the failure line (if any).
class DumpCanvas final : public QWidget {
  public:
    DumpCanvas(CDumpDialog& dump, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CDumpDialog& dump_;
};

void registerDiagnosticsViews(qt::QtDesktop& desktop);

}  // namespace corvex::kestra
