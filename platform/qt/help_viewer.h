// The help window: one per program, showing the program's HTML help at a
// topic. Topics are anchors "h<context in hexadecimal>" in
// <data>/help/<program>/index.html; the contents is the top of that page.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QTextBrowser;

namespace corvex::qt {

class HelpViewer final : public QDialog {
  public:
    HelpViewer(const QString& file, const QString& title, QWidget* parent = nullptr);

    // Shows the page at `context`'s anchor, or at its top.
    void showTopic(std::optional<std::uint32_t> context);
    QTextBrowser* browser() const { return browser_; }

    static QString anchorFor(std::uint32_t context);

  private:
    QString file_;
    QTextBrowser* browser_;
};

}  // namespace corvex::qt
