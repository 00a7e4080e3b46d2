// The window on Windows: the system's own, built into the program.

#include "platform/errors.h"
#include "window/win32/dialog_driver.h"
#include "window/win32/form_window.h"
#include "window/win32/message_boxes.h"
#include "window/window_launcher.h"

namespace pic2bmp {
namespace {

// Whether windows made here can be seen by a person: not so on a service's
// window station, where a box would wait for ever for no one.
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
  // Where no window can be made at all (Wine without a display) the box
  // returns at once, unseen.
  if (WindowsAreSeen()) ShowErrorReport(nullptr, error);
}

}  // namespace pic2bmp
