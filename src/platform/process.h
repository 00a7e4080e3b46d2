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
// error it can report rather than a signal that kills it (on POSIX, a write
// past the file-size limit fails with "File too large", one to a pipe whose
// reader has gone with "Broken pipe"), and standard error takes the report's
// UTF-8 bytes as they are. Called once, at the start.
void PrepareProcess();

// Whether a person's display is named for the window to appear on.
bool DisplayNamed();

}  // namespace pic2bmp
