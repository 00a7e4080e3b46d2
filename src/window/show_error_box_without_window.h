#pragma once

#include "platform/errors.h"

namespace pic2bmp {

// The report of an error that ended a run before any window opened (it is on
// standard error already), in a message box when a person can see one;
// returns at once when none can be shown. Each system's window code provides
// it beside ShowWindow: window_module_loader.cc on POSIX, through the window
// module, and win32/show_window.cc on Windows.
void ShowErrorBoxWithoutWindow(const RuntimeError& error);

}  // namespace pic2bmp
