// ShowWindow and ShowErrorBoxWithoutWindow on Windows, and the host of
// message boxes the window has while it is open: the window is the system's
// own controls, linked into the program.

#include "window/show_window.h"

#include <string>

#include "platform/errors.h"
#include "platform/process.h"
#include "window/win32/view.h"

namespace pic2bmp {
namespace {

constexpr char16_t kProgramName[] = u"pic2bmp";

UINT IconStyleOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return MB_ICONINFORMATION;
    case MessageIcon::kCritical:
      return MB_ICONERROR;
  }
  return 0;
}

void ShowBox(HWND owner, const Text& text, const Text& title, UINT icon_style) {
  // Without an owner window the box may open behind the foreground window;
  // MB_SETFOREGROUND and MB_TOPMOST bring it to the front.
  const UINT modality = owner ? MB_APPLMODAL : MB_SETFOREGROUND | MB_TOPMOST;
  ::MessageBoxW(owner, WideOf(text), WideOf(title), MB_OK | icon_style | modality);
}

// The report of an error that ended the program, as a modal message box
// titled with the program's name: "Run-time error '999':" and the error's
// description, its detail (the reason) below when it has one.
void ShowErrorReport(HWND owner, const RuntimeError& error) {
  Text text = u"Run-time error '" + TextFromBytes(std::to_string(error.number())) + u"':\n\n" + error.description();
  if (!error.detail().empty()) text += u"\n\n" + TextFromBytes(error.detail());
  ShowBox(owner, text, kProgramName, MB_ICONERROR);
}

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

void Win32WindowHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  ShowBox(owner_, text, title, IconStyleOf(icon));
}

void Win32WindowHost::ReportUncaughtError(const RuntimeError& error) { ShowErrorReport(owner_, error); }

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
  if (!ErrorBoxWanted()) return;
  // Where no window can be created at all (Wine without an X display)
  // MessageBoxW fails and returns at once.
  if (WindowsAreSeen()) ShowErrorReport(nullptr, error);
}

}  // namespace pic2bmp
