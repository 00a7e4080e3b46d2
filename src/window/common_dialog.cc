#include "window/common_dialog.h"

#include "platform/errors.h"

namespace pic2bmp {

DialogDriver& CommonDialog::Driver() const {
  if (!driver_) throw RuntimeError(errors::kNoDialog);
  return *driver_;
}

void CommonDialog::Cancelled() const {
  if (CancelError) throw RuntimeError(errors::kDialogCancelled);
}

void CommonDialog::ShowOpen() {
  const OpenFileRequest request{DialogTitle, InitDir, Flags, FilterIndex, Filter, FileName};
  if (std::optional<Text> chosen = Driver().ShowOpen(request)) {
    FileName = std::move(*chosen);
  } else {
    Cancelled();
  }
}

void CommonDialog::ShowColor() {
  const ColorRequest request{DialogTitle, Color, Flags};
  if (std::optional<Colour> chosen = Driver().ShowColor(request)) {
    Color = *chosen;
  } else {
    Cancelled();
  }
}

bool IsCancel(const RuntimeError& error) { return error.number() == errors::kDialogCancelled.number; }

}  // namespace pic2bmp
