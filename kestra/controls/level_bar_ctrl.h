// CLevelBarCtrl: the signal meter of the report windows. A progress bar that
// paints itself from its LevelBar state: each paint draws the whole client
// area into an off-screen image at the screen's pixel density and copies it in
// one go, so that the figure is drawn as sharply as the screen shows it. Every setter
// repaints.
#pragma once

#include <QImage>
#include <QProgressBar>

#include "kestra/controls/level_bar.h"

namespace corvex::kestra {

class CLevelBarCtrl : public QProgressBar {
  public:
    // `id`, when given, becomes the object name (the control's identifier).
    explicit CLevelBarCtrl(QWidget* parent = nullptr, int id = 0);

    // Range; the position moves to the lower bound.
    void SetRange(int lower, int upper);
    // A percentage (dBm mode off).
    void SetPercent(int position, bool hasValue);
    // A percentage shown as the dBm figure `dbmMagnitude` (dBm mode on).
    void SetDbm(int position, int dbmMagnitude, bool hasValue);
    void SetHidden(bool hidden);
    void SetStartColor(COLORREF c);
    void SetEndColor(COLORREF c);
    void SetBkColor(COLORREF c);
    void SetTextColor(COLORREF c);
    void SetShowText(bool show);
    void SetStep(int step) { m_bar.step = step; }

    const LevelBar& bar() const { return m_bar; }
    // The client area as the next paint draws it, at `devicePixelRatio`
    // image pixels per screen pixel (the screen's ratio when painting).
    QImage Render(qreal devicePixelRatio = 1.0) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void changed();

    LevelBar m_bar;
};

}  // namespace corvex::kestra
