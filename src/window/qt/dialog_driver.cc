#include "window/qt/view.h"

#include <QColorDialog>
#include <QFileDialog>

namespace pic2bmp {

std::optional<Text> QtDialogDriver::ShowOpen(const OpenFileRequest& request) {
  QFileDialog dialog(window_, QStringOf(request.title), QPathOf(request.initial_dir));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList name_filters = NameFiltersOf(request.filter);
  if (!name_filters.isEmpty()) {
    dialog.setNameFilters(name_filters);
    dialog.selectNameFilter(SelectedNameFilter(name_filters, request.filter_index));
  }
  if (!request.file_name.empty()) dialog.selectFile(QPathOf(request.file_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathOf(dialog.selectedFiles().front());
}

std::optional<Colour> QtDialogDriver::ShowColor(const ColorRequest& request) {
  QColorDialog dialog(QColorOf(request.color), window_);
  dialog.setWindowTitle(QStringOf(request.title));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ColourOfQColor(dialog.currentColor());
}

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
