#pragma once

#include <windows.h>

#include "platform/errors.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// The report of an error that ended the program, as a modal message box
// titled with the program's name: "Run-time error '999':" and the error's
// description, its detail (the reason) below when it has one.
void ShowErrorReport(HWND owner, const RuntimeError& error);

// The host while the window is open: the system's message boxes, owned by
// the window, which stays disabled until each is dismissed.
class Win32WindowHost : public WindowHost {
 public:
  explicit Win32WindowHost(HWND owner) : owner_(owner) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

 private:
  HWND owner_;
};

}  // namespace pic2bmp
