// CHistoryGraphCtrl and CThresholdGraphCtrl: the scrolling graphs of the
// report windows, created at run time over a placeholder's rectangle. They
// keep their picture off screen and painting only copies it; they never
// erase their background. Resizing is not supported.
#pragma once

#include <QFrame>

#include <memory>

#include "kestra/controls/scrolling_graph.h"

namespace corvex::kestra {

// The sunken edge around the graphs' client area.
inline constexpr int kGraphEdge = 2;

class CHistoryGraphCtrl : public QFrame {
  public:
    explicit CHistoryGraphCtrl(QWidget* parent = nullptr);

    // Places the graph at `rect` (of `parent`) with object name `id`; the
    // client area is the rectangle inside the edge. False for a rectangle
    // without a client area.
    bool Create(const QRect& rect, QWidget* parent, int id);
    void SetRange(int lower, int upper);
    int AddValue(int value);
    int AddInvertedValue(int value);

    // Nothing before Create.
    const HistoryGraph* graph() const { return m_graph.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<HistoryGraph> m_graph;
};

class CThresholdGraphCtrl : public QFrame {
  public:
    explicit CThresholdGraphCtrl(QWidget* parent = nullptr);

    bool Create(const QRect& rect, QWidget* parent, int id);
    void SetRange(int lower, int upper);
    void SetThreshold(int percent);
    void AddValue(int value);

    const ThresholdGraph* graph() const { return m_graph.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<ThresholdGraph> m_graph;
};

}  // namespace corvex::kestra
