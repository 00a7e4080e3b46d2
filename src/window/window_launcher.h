#pragma once

#include "window/frm_pictures.h"

namespace pic2bmp {

// Shows the window for interactive use and runs it until the program ends;
// returns the exit status. When no window can be shown, says so on standard
// error and returns exit_status::kNoWindow.
int ShowWindow(FrmPictures& form);

}  // namespace pic2bmp
