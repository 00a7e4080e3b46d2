#pragma once

#include <windows.h>

#include "form/controls.h"

namespace pic2bmp {

// Window classes for the controls the system has none of: picture boxes and
// image controls. Each paints its control from the window model (the
// control is given as the creation parameter) and, clicked, tells its
// parent as a button does (WM_COMMAND with BN_CLICKED).
inline constexpr wchar_t kPictureBoxClass[] = L"pic2bmp.PictureBox";
inline constexpr wchar_t kImageClass[] = L"pic2bmp.Image";

// Registers both classes once per process.
void RegisterControlClasses();

}  // namespace pic2bmp
