/*
 * Both graph controls follow the same pattern. Create places the frame through placeGraph and only
 * then allocates the picture, sized to the client area inside the edge. Until Create has
 * succeeded, the setters do nothing and AddValue returns 0. Each change schedules a repaint, and
 * paintEvent copies the picture into the contents rectangle before QFrame draws the sunken edge.
 */
#include "kestra/controls/graph_ctrls.h"

#include <QPainter>

#include "platform/qt/qt_text.h"

namespace corvex::kestra {
namespace {

// Sets up the frame and returns the client size, or an empty size.
QSize placeGraph(QFrame& frame, const QRect& rect, QWidget* parent, int id) {
    // A 100 x 50 rectangle gives a 96 x 46 client; a rectangle 4 pixels or less across gives an
    // empty size, and the frame is then left unparented and unplaced.
    const QSize client = rect.size() - QSize(2 * kGraphEdge, 2 * kGraphEdge);
    if (client.isEmpty()) {
        return {};
    }
    frame.setParent(parent);
    frame.setObjectName(qt::controlName(id));
    frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame.setLineWidth(kGraphEdge);
    frame.setGeometry(rect);
    frame.setFixedSize(rect.size());
    // The picture covers the contents rectangle and the panel draws the border, so Qt need not
    // clear the widget before painting.
    frame.setAttribute(Qt::WA_OpaquePaintEvent, true);
    frame.show();
    return client;
}

}  // namespace

// ----- CHistoryGraphCtrl ----------------------------------------------------

CHistoryGraphCtrl::CHistoryGraphCtrl(QWidget* parent) : QFrame(parent) {}

bool CHistoryGraphCtrl::Create(const QRect& rect, QWidget* parent, int id) {
    const QSize client = placeGraph(*this, rect, parent, id);
    if (client.isEmpty()) {
        return false;
    }
    m_graph = std::make_unique<HistoryGraph>(client);
    return true;
}

void CHistoryGraphCtrl::SetRange(int lower, int upper) {
    if (m_graph) {
        m_graph->setRange(lower, upper);
        update();
    }
}

int CHistoryGraphCtrl::AddValue(int value) {
    if (!m_graph) {
        // Before Create there is no previous value to return, so 0 is returned.
        return 0;
    }
    const int previous = m_graph->addValue(value);
    update();
    return previous;
}

int CHistoryGraphCtrl::AddInvertedValue(int value) {
    if (!m_graph) {
        return 0;
    }
    const int previous = m_graph->addInvertedValue(value);
    update();
    return previous;
}

void CHistoryGraphCtrl::paintEvent(QPaintEvent* event) {
    if (m_graph) {
        // The contents rectangle's top left is offset by the edge, at (2, 2).
        QPainter(this).drawImage(contentsRect().topLeft(), m_graph->image());
    }
    // The edge is drawn after the picture so that it lies on top of it.
    QFrame::paintEvent(event);  // the edge
}

// ----- CThresholdGraphCtrl --------------------------------------------------

CThresholdGraphCtrl::CThresholdGraphCtrl(QWidget* parent) : QFrame(parent) {}

bool CThresholdGraphCtrl::Create(const QRect& rect, QWidget* parent, int id) {
    const QSize client = placeGraph(*this, rect, parent, id);
    if (client.isEmpty()) {
        return false;
    }
    m_graph = std::make_unique<ThresholdGraph>(client);
    return true;
}

void CThresholdGraphCtrl::SetRange(int lower, int upper) {
    if (m_graph) {
        m_graph->setRange(lower, upper);
        update();
    }
}

void CThresholdGraphCtrl::SetThreshold(int percent) {
    if (m_graph) {
        m_graph->setThreshold(percent);
        update();
    }
}

void CThresholdGraphCtrl::AddValue(int value) {
    if (m_graph) {
        m_graph->addValue(value);
        update();
    }
}

void CThresholdGraphCtrl::paintEvent(QPaintEvent* event) {
    if (m_graph) {
        QPainter(this).drawImage(contentsRect().topLeft(), m_graph->image());
    }
    QFrame::paintEvent(event);
}

}  // namespace corvex::kestra
