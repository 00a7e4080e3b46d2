#include "window/program_host.h"

#include "platform/errors.h"
#include "window/show_error_box_without_window.h"

namespace pic2bmp {

void ProgramHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  if (window_host_) {
    window_host_->ShowMessage(text, title, icon);
  } else {
    WriteDiagnostic(BytesFromText(title) + ": " + BytesFromText(text));
  }
}

void ProgramHost::ReportUncaughtError(const RuntimeError& error) {
  if (window_host_) {
    window_host_->ReportUncaughtError(error);
  } else {
    ShowErrorBoxWithoutWindow(error);
  }
}

}  // namespace pic2bmp
