#pragma once

#include <QWidget>

#include "window/common_dialog.h"

namespace pic2bmp {

// The common dialog's two dialogs as Qt's own file and colour dialogs, modal
// over the window. Qt's dialogs are used rather than the desktop's, so that
// they look and behave the same everywhere, offscreen included. Flags are not
// used: Qt's file dialog has no read-only check box to hide, and its colour
// dialog has no options that the flags would choose.
class QtDialogDriver : public DialogDriver {
 public:
  explicit QtDialogDriver(QWidget* window) : window_(window) {}

  std::optional<Text> ShowOpen(const OpenFileRequest& request) override;
  std::optional<Colour> ShowColor(const ColorRequest& request) override;

 private:
  QWidget* window_;
};

}  // namespace pic2bmp
