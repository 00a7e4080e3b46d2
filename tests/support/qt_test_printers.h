#pragma once

// For tests only: Qt's strings and colours in failure messages as text.

#include <ostream>

#include <QColor>
#include <QString>

inline void PrintTo(const QString& string, std::ostream* out) { *out << '"' << string.toStdString() << '"'; }

inline void PrintTo(const QColor& color, std::ostream* out) { *out << color.name().toStdString(); }
