// The plain controls the programs' windows are built of: a push button and
// a text, each placed where its dialog template puts it and named by its
// control id, and a text painted in bold on light grey.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

namespace corvex::qt {

// A push button with `caption` ('&' marks its key), named by `id`.
QPushButton* pushButton(QWidget* parent, const QString& caption, int id, const QRect& where);

// A fixed text, shown as it stands ('&' included).
QLabel* plainLabel(QWidget* parent, const QString& text, const QRect& where,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// A text named by `id` whose lines the window writes, from its top left:
// the columns of the reports.
QLabel* columnText(QWidget* parent, int id, const QRect& where);

// A text drawn in bold, centred on one line, over light grey and repainted
// whole: the reports' rating boxes and the site survey's values.
class PaintedText final : public QWidget {
  public:
    PaintedText(QWidget* parent, int id);
    void setText(const QString& text);
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace corvex::qt
