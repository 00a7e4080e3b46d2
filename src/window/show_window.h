#pragma once

// Showing the window model to a person: the window, or an error's report
// when no window opened. On POSIX both go through the Qt window module,
// which window_module_loader.cc dlopens only when one is needed, so that a
// run that converts never maps Qt; on Windows the window is the system's own
// controls, linked in (win32/show_window.cc).

#include "platform/errors.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// Shows the window for interactive use and runs it until the program ends;
// returns the exit status. When no window can be shown, says so on standard
// error and returns exit_status::kNoWindow.
int ShowWindow(FrmPictures& form, ProgramHost& host);

// The report of an error that ended a run before any window opened (it is on
// standard error already), in a message box when a person can see one and
// nobody reads standard error: not where standard error is a pipe or a
// regular file, whose reader has the report, nor from the Windows console
// program, whose console shows it. Returns at once when no box is shown.
void ShowErrorBoxWithoutWindow(const RuntimeError& error);

// Hands the program's messages and dialogs to an open window for as long as
// this object lives: the program host forwards to the window's host, and the
// form's common dialog opens the window's dialogs. The destructor takes both
// back, so nothing points at the window once it is destroyed, also when its
// event loop throws.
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

// What the program gets from the POSIX window module, through the module's
// one entry point. The module holds only the Qt side: the program's functions
// it calls are undefined symbols that the dynamic linker binds to the
// executable's exports when the module is dlopened, so the two must come from
// the same build, which the version string checks on loading.
struct WindowModule {
  // The program's version the module was built with.
  const char* version;
  // ShowWindow's work: runs the window until the program ends and returns
  // the exit status; or, when no display can be connected, says so on
  // standard error and returns exit_status::kNoWindow.
  int (*show_window)(FrmPictures& form, ProgramHost& host);
  // ShowErrorBoxWithoutWindow's box, when a person's display is there;
  // returns at once when there is none.
  void (*report_error_without_window)(const RuntimeError& error);
};

inline constexpr char kWindowModuleFile[] = "libpic2bmp_window.so";
inline constexpr char kWindowModuleEntry[] = "pic2bmp_window_module";

}  // namespace pic2bmp

extern "C" const pic2bmp::WindowModule* pic2bmp_window_module();
