#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The command line after the program's name, as one text. Where the system
// keeps the command line as it was typed (Windows), that text; where it
// hands the arguments over already split (POSIX), they are joined again by
// single spaces: a caller that passes the whole line as one argument gets it
// exactly, and no arguments at all give the empty text.
Text ProcessArgumentString(int argc, char** argv);

// Makes failed writes errors the program can report rather than signals
// that kill it: a write past the file-size limit (ulimit -f) fails with
// "File too large", one to a pipe whose reader has gone with "Broken pipe".
// Called once, at the start.
void ReportWriteFailuresAsErrors();

// Whether a person's display is named for the window to appear on.
bool DisplayNamed();

}  // namespace pic2bmp
