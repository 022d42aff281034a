/*
 * CLevelBarCtrl keeps a LevelBar in m_bar and keeps the QProgressBar's range and value in step
 * with it. Since the base class's text is off and paintEvent is replaced, the base class only
 * holds those numbers. Each setter changes m_bar and then calls changed, which switches opaque
 * painting to match hidden and schedules a repaint; SetStep is the exception and schedules none.
 */
#include "kestra/controls/level_bar_ctrl.h"

#include <QPainter>

#include "platform/qt/qt_text.h"

namespace corvex::kestra {

CLevelBarCtrl::CLevelBarCtrl(QWidget* parent, int id) : QProgressBar(parent) {
    if (id != 0) {
        setObjectName(qt::controlName(id));
    }
    setTextVisible(false);
    // The base range is taken from the LevelBar defaults, so the two agree from the start.
    QProgressBar::setRange(m_bar.lower, m_bar.upper);
    changed();
}

void CLevelBarCtrl::changed() {
    // Visible, the meter paints every pixel itself: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_bar.hidden);
    update();
}

void CLevelBarCtrl::SetRange(int lower, int upper) {
    m_bar.lower = lower;
    m_bar.upper = upper;
    // A new range also moves the position to its lower bound, matching what the header promises.
    m_bar.position = lower;
    QProgressBar::setRange(lower, upper);
    changed();
}

void CLevelBarCtrl::SetPercent(int position, bool hasValue) {
    m_bar.dbmMode = false;
    m_bar.position = position;
    m_bar.hasValue = hasValue;
    setValue(position);
    changed();
}

void CLevelBarCtrl::SetDbm(int position, int dbmMagnitude, bool hasValue) {
    m_bar.dbmMode = true;
    m_bar.position = position;
    m_bar.dbmMagnitude = dbmMagnitude;
    m_bar.hasValue = hasValue;
    setValue(position);
    changed();
}

void CLevelBarCtrl::SetHidden(bool hidden) {
    m_bar.hidden = hidden;
    changed();
}

void CLevelBarCtrl::SetStartColor(COLORREF c) {
    m_bar.startColor = c;
    changed();
}

void CLevelBarCtrl::SetEndColor(COLORREF c) {
    m_bar.endColor = c;
    changed();
}

void CLevelBarCtrl::SetBkColor(COLORREF c) {
    m_bar.backgroundColor = c;
    changed();
}

void CLevelBarCtrl::SetTextColor(COLORREF c) {
    m_bar.textColor = c;
    changed();
}

void CLevelBarCtrl::SetShowText(bool show) {
    m_bar.showText = show;
    changed();
}

QImage CLevelBarCtrl::Render(qreal devicePixelRatio) const {
    // The image is in device pixels: a 100 x 20 widget at a ratio of 2 gives a 200 x 40 image.
    QImage image((QSizeF(size()) * devicePixelRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // paint reads the image's device-independent size, so it lays the meter out at 100 x 20
    // whatever the ratio.
    m_bar.paint(image, font());
    return image;
}

void CLevelBarCtrl::paintEvent(QPaintEvent* /*event*/) {
    if (m_bar.hidden) {
        return;
    }
    // Rendering at the widget's own ratio makes the copy map one image pixel to each screen pixel.
    QPainter(this).drawImage(0, 0, Render(devicePixelRatioF()));
}

}  // namespace corvex::kestra
