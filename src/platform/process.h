#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The command line after the program's name, as one text. Where the system
// keeps the command line as it was typed (Windows), that text; where it
// hands the arguments over already split (POSIX), they are joined again by
// single spaces: a caller that passes the whole line as one argument gets it
// exactly, and no arguments at all give the empty text.
Text ProcessArgumentString(int argc, char** argv);

// Sets the process up the way the program reports: a failed write is an
// error it can report rather than a signal that kills it (on POSIX SIGXFSZ
// and SIGPIPE are ignored, so a write past the file-size limit fails with
// EFBIG, "File too large", and one to a pipe whose reader has gone with
// EPIPE, "Broken pipe"), and standard error takes the report's UTF-8 bytes
// as they are. Called once, at the start.
void PrepareProcess();

// Whether the environment names a display for the window to appear on
// (DISPLAY or WAYLAND_DISPLAY on POSIX; Windows always has its desktop).
bool DisplayNamed();

}  // namespace pic2bmp
