#pragma once

#include "window/frm_pictures.h"
#include "window/program_host.h"

namespace pic2bmp {

// Shows the window for interactive use and runs it until the program ends;
// returns the exit status. When no window can be shown, says so on standard
// error and returns exit_status::kNoWindow.
//
// On POSIX the window is Qt's, in a module that window_module_loader.cc
// dlopens only now, so that a run that converts never maps Qt; on Windows it
// is the system's own controls, linked in (win32/show_window.cc).
int ShowWindow(FrmPictures& form, ProgramHost& host);

}  // namespace pic2bmp
