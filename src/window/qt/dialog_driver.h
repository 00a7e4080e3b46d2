#pragma once

#include <QStringList>
#include <QWidget>

#include "window/frm_pictures.h"

namespace pic2bmp {

// The common dialog's two dialogs as Qt's own file and colour dialogs, modal
// over the window. Qt's dialogs are used rather than the desktop's native
// ones, so that they look and behave the same everywhere, offscreen included.
// Flags are not used: Qt's file dialog has no read-only check box to hide,
// and its colour dialog has no options that the flags would choose.
class QtDialogDriver : public DialogDriver {
 public:
  explicit QtDialogDriver(QWidget* window) : window_(window) {}

  std::optional<Text> ShowOpen(const OpenFileRequest& request) override;
  std::optional<Colour> ShowColor(const ColorRequest& request) override;

 private:
  QWidget* window_;
};

// The common dialog's filter, pairs of description and pattern list
// separated by "|" with patterns separated by ";", as Qt's file dialog takes
// it: one name filter a pair, "description (pattern pattern)", its white
// space simplified. A description left without a pattern list, or with no
// pattern in it, is dropped.
//   "ALL |*.jpg;*.png|JPEG (*.jpg)|*.jpg" -> {"ALL (*.jpg *.png)", "JPEG (*.jpg) (*.jpg)"}
QStringList NameFiltersOf(const Text& filter);

// The name filter that a 1-based filter index selects; 0 and any index past
// the end select the first. Empty when there are none.
QString SelectedNameFilter(const QStringList& name_filters, int filter_index);

}  // namespace pic2bmp
