#include "window/qt/name_filters.h"

#include "window/qt/qt_values.h"

namespace pic2bmp {

QStringList NameFiltersOf(const Text& filter) {
  const QStringList parts = QStringOf(filter).split(u'|');
  QStringList name_filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = pattern.trimmed();
    patterns.removeAll(QString());
    if (patterns.isEmpty()) continue;
    // Qt's dialog simplifies the white space of every name filter, and
    // selects one only by the simplified text.
    name_filters.append((parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')').simplified());
  }
  return name_filters;
}

QString SelectedNameFilter(const QStringList& name_filters, int filter_index) {
  if (name_filters.isEmpty()) return QString();
  if (filter_index < 1 || filter_index > name_filters.size()) return name_filters.front();
  return name_filters[filter_index - 1];
}

}  // namespace pic2bmp
