/*
 * Builds the fixed-geometry widgets that windows are made of. Buttons and column texts take their
 * object names from their control ids, labels show plain text, and PaintedText draws its own bold,
 * centred text.
 */
#include "platform/qt/controls.h"

#include <QPainter>

#include "platform/qt/qt_text.h"

namespace corvex::qt {

QPushButton* pushButton(QWidget* parent, const QString& caption, int id, const QRect& where) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(controlName(id));
    b->setGeometry(where);
    return b;
}

QLabel* plainLabel(QWidget* parent, const QString& text, const QRect& where, Qt::Alignment align) {
    auto* l = new QLabel(parent);
    // Plain text, so any markup characters in the text are shown as written, not interpreted.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setAlignment(align);
    l->setGeometry(where);
    return l;
}

QLabel* columnText(QWidget* parent, int id, const QRect& where) {
    auto* l = new QLabel(parent);
    l->setObjectName(controlName(id));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(where);
    return l;
}

PaintedText::PaintedText(QWidget* parent, int id) : QWidget(parent) {
    setObjectName(controlName(id));
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    setFont(bold);
    // paintEvent fills the whole rectangle with grey itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintedText::setText(const QString& text) {
    // Repaints only when the text actually changes.
    if (text != text_) {
        text_ = text;
        update();
    }
}

void PaintedText::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace corvex::qt
