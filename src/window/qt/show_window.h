#pragma once

#include "platform/errors.h"
#include "window/frm_pictures.h"
#include "window/window_launcher.h"

namespace pic2bmp {

// The window module's two services (see window_module.h).

// Shows `form` and runs it until the program ends; returns the exit status.
// While it runs, `host` hands messages to the window's message boxes and the
// form's common dialog is Qt's. Returns exit_status::kNoWindow, after one
// line on standard error, when no display can be connected.
int ShowFormWindow(FrmPictures& form, ProgramHost& host);

// The report of an error that ended a run with no window, in a message box
// when a person's display is there; returns at once when there is none.
void ReportErrorWithoutWindow(const RuntimeError& error);

}  // namespace pic2bmp
