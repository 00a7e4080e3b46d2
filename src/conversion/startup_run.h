#pragma once

namespace pic2bmp {

class WindowState;

// The program's start, run by the window's Load event before it is shown:
// applies the command line to the window state and, when it names a picture,
// converts it and ends the program (ProgramEnd) without showing the window.
// Returns when there is nothing to convert; the window then opens.
void StartupRun(WindowState& form);

}  // namespace pic2bmp
