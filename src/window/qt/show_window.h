#pragma once

// The window module's side of showing things to a person: the two services
// its entry point hands the program (see WindowModule in window/show_window.h), and the
// host of Qt message boxes the window has while it is open.

#include <QWidget>

#include "platform/errors.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// Shows `form` and runs it until the program ends; returns the exit status.
// While it runs, `host` hands messages to the window's message boxes and the
// form's common dialog is Qt's. Returns exit_status::kNoWindow, after one
// line on standard error, when no display can be connected.
int ShowFormWindow(FrmPictures& form, ProgramHost& host);

// The report of an error that ended a run with no window, in a message box
// when a person's display is there; returns at once when there is none.
void ReportErrorWithoutWindow(const RuntimeError& error);

// The host while the window is open: Qt's modal message boxes over it. The
// report of an error that ended the program is titled with the program's
// name: "Run-time error '999':" and the error's description, its detail (the
// reason) below when it has one.
class QtWindowHost : public WindowHost {
 public:
  explicit QtWindowHost(QWidget* window) : window_(window) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

 private:
  QWidget* window_;
};

}  // namespace pic2bmp
