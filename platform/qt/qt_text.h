// Texts between the programs and Qt. The programs' texts are single-byte
// strings (some straight from the air, such as access point names), so every
// byte maps to one character and nothing is ever read as markup.
#pragma once

#include <QFile>
#include <QLabel>
#include <QString>

#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace corvex::qt {

inline QString toQString(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string fromQString(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A file name as the programs build it ("folder\name") for Qt's file classes.
inline QString toQPath(std::string_view path) {
    const std::string host = desktop::hostPath(path);
    return QFile::decodeName(QByteArray(host.data(), static_cast<qsizetype>(host.size())));
}

inline std::string fromQPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Shows `text` in `label` exactly as it is.
inline void setPlainText(QLabel* label, std::string_view text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(toQString(text));
}

// The object name that carries a control's identifier ("1475").
inline QString controlName(int id) {
    return QString::number(id);
}

}  // namespace corvex::qt
