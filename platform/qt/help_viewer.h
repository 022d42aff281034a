// The help window: one per program, showing the program's HTML help at a
// topic. Topics are anchors "h<context in hexadecimal>" in
// <data>/help/<program>/index.html; the contents is the top of that page.
//
// Help is read beside the window it explains, and every window of these
// programs runs modally, blocking input to all others. So the help window
// stands beside the newest modal window: it becomes that window's transient
// when it shows and whenever a later modal window would block it, and it
// keeps taking input (scrolling, keys, links, Escape) with any window open.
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

  protected:
    bool event(QEvent* event) override;

  private:
    void standBesideModalWindow();

    QString file_;
    QTextBrowser* browser_;
    QMetaObject::Connection ownerGone_;
};

}  // namespace corvex::qt
