// ShowWindow and ShowErrorBoxWithoutWindow on Windows: the window is the
// system's own controls, linked into the program.

#include "window/show_window.h"

#include "platform/errors.h"
#include "window/win32/dialog_driver.h"
#include "window/win32/form_window.h"
#include "window/win32/message_boxes.h"

namespace pic2bmp {
namespace {

// Whether the process's window station is visible (WSF_VISIBLE). A service's
// is not, and a message box there would block for ever with no one to
// dismiss it.
bool WindowsAreSeen() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

int ShowWindow(FrmPictures& form, ProgramHost& host) {
  Win32FormWindow window(form);
  if (!window.handle()) {
    WriteDiagnostic("nothing to convert, and the window cannot be opened: the system made no window (no desktop or display)");
    return exit_status::kNoWindow;
  }
  Win32WindowHost window_host(window.handle());
  Win32DialogDriver dialogs(window.handle());
  const OpenWindowConnection connection(form, host, window_host, dialogs);
  return window.Run();
}

void ShowErrorBoxWithoutWindow(const RuntimeError& error) {
  // Where no window can be created at all (Wine without an X display)
  // MessageBoxW fails and returns at once.
  if (WindowsAreSeen()) ShowErrorReport(nullptr, error);
}

}  // namespace pic2bmp
