#include "window/qt/show_window.h"

#include "platform/errors.h"
#include "window/qt/form_window.h"
#include "window/qt/qt_application.h"
#include "window/qt/qt_dialog_driver.h"
#include "window/qt/qt_window_host.h"

namespace pic2bmp {

int ShowFormWindow(FrmPictures& form, ProgramHost& host) {
  QtApplicationScope application;
  if (!application.available()) {
    WriteDiagnostic("nothing to convert, and no display could be connected to open the window on");
    return exit_status::kNoWindow;
  }
  FormWindow window(form);
  QtWindowHost window_host(&window);
  QtDialogDriver dialogs(&window);
  const OpenWindowConnection connection(form, host, window_host, dialogs);
  return window.Run();
}

void ReportErrorWithoutWindow(const RuntimeError& error) {
  QtApplicationScope application;
  // A box drawn where no person sees it would never be dismissed, and the
  // program that started this one would wait for ever.
  if (application.seen_by_a_person()) ShowErrorReport(nullptr, error);
}

}  // namespace pic2bmp
