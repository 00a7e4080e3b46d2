#include "window/qt/qt_dialog_driver.h"

#include <QColorDialog>
#include <QFileDialog>

#include "window/qt/name_filters.h"
#include "window/qt/qt_values.h"

namespace pic2bmp {

std::optional<Text> QtDialogDriver::ShowOpen(const OpenFileRequest& request) {
  QFileDialog dialog(window_, QStringOf(request.title), FileNameOf(request.initial_dir));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList name_filters = NameFiltersOf(request.filter);
  if (!name_filters.isEmpty()) {
    dialog.setNameFilters(name_filters);
    dialog.selectNameFilter(SelectedNameFilter(name_filters, request.filter_index));
  }
  if (!request.file_name.empty()) dialog.selectFile(FileNameOf(request.file_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathOf(dialog.selectedFiles().front());
}

std::optional<Colour> QtDialogDriver::ShowColor(const ColorRequest& request) {
  QColorDialog dialog(QColorOf(request.color), window_);
  dialog.setWindowTitle(QStringOf(request.title));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ColourOf(dialog.currentColor());
}

}  // namespace pic2bmp
