#include "window/common_dialog.h"

#include "platform/error.h"

namespace pic2bmp {

DialogDriver& CommonDialog::Driver() const {
  if (!driver_) throw RuntimeError(error_number::kNoDialog, kCommonDialogSource, kNoDialogShown);
  return *driver_;
}

void CommonDialog::Cancelled() const {
  if (CancelError) throw RuntimeError(error_number::kDialogCancelled, kCommonDialogSource, kCancelSelected);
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

bool IsCancel(const RuntimeError& error) { return error.number() == error_number::kDialogCancelled; }

}  // namespace pic2bmp
