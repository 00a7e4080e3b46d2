#pragma once

#include "window/frm_pictures.h"
#include "window/window_host.h"

namespace pic2bmp {

// The host the program's window model gets at start, before anyone knows
// whether a window will open. Until one is open, a message goes to standard
// error and an error report (already on standard error) is also shown in a
// message box when a person's display is there; while the window is open,
// the window's host shows both.
class ProgramHost : public WindowHost {
 public:
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

  // Set by the window for as long as it is open.
  void set_window_host(WindowHost* host) { window_host_ = host; }

 private:
  WindowHost* window_host_ = nullptr;
};

// While it lives, an open window's host and dialogs stand in for the
// program's own: messages and reports go to that window, and the dialog
// control opens its dialogs over it.
class OpenWindowConnection {
 public:
  OpenWindowConnection(FrmPictures& form, ProgramHost& host, WindowHost& window_host, DialogDriver& dialogs)
      : form_(form), host_(host) {
    host_.set_window_host(&window_host);
    form_.CMDialog1.set_driver(&dialogs);
  }
  OpenWindowConnection(const OpenWindowConnection&) = delete;
  OpenWindowConnection& operator=(const OpenWindowConnection&) = delete;
  ~OpenWindowConnection() {
    form_.CMDialog1.set_driver(nullptr);
    host_.set_window_host(nullptr);
  }

 private:
  FrmPictures& form_;
  ProgramHost& host_;
};

// Shows the window for interactive use and runs it until the program ends;
// returns the exit status. When no window can be shown, says so on standard
// error and returns exit_status::kNoWindow. On POSIX the window lives in a
// module that is loaded only now, so that a run that converts never loads
// the toolkit; on Windows it is the system's own, built in.
int ShowWindow(FrmPictures& form, ProgramHost& host);

// The report of an error that ended a run before any window opened (it is on
// standard error already), in a message box when a person can see one;
// returns at once when none can be shown.
void ShowErrorBoxWithoutWindow(const RuntimeError& error);

}  // namespace pic2bmp
