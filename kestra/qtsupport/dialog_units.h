// What every Kestra window view shares: dialog units turned into pixels by the
// window's font, as the dialog templates give sizes, and the program's light
// grey dialogs with black text.
#pragma once

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace corvex::kestra::views {

// A dialog unit is a quarter of the font's average character width across
// and an eighth of its height down.
class DialogUnits {
  public:
    explicit DialogUnits(const QWidget& widget) {
        const QFontMetrics fm(widget.font());
        const int sample = fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX_ = (sample / 26 + 1) / 2;
        baseY_ = fm.height();
    }
    int x(int units) const { return units * baseX_ / 4; }
    int y(int units) const { return units * baseY_ / 8; }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    QSize size(int width, int height) const { return {x(width), y(height)}; }

  private:
    int baseX_ = 6;
    int baseY_ = 13;
};

// Dialogs on a light grey background (192, 192, 192) with black text. Only
// text of enabled controls turns black: disabled menu items, buttons and
// choices keep the platform's disabled colours, so that they look disabled.
inline void applyDialogColours(QApplication& app) {
    QPalette palette = app.palette();
    const QColor grey(192, 192, 192);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button}) {
        palette.setColor(role, grey);
    }
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            palette.setColor(group, role, Qt::black);
        }
    }
    // Greyed-out text in the host's dark grey: the style's own disabled
    // colour is nearly the grey behind it, so a disabled choice vanished.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    }
    app.setPalette(palette);
}

}  // namespace corvex::kestra::views
