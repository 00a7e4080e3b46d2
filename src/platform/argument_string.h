#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The command line after the program's name, as one text. POSIX hands the
// arguments over already split, so they are joined again by single spaces:
// a caller that passes the whole line as one argument gets it exactly, and
// no arguments at all give the empty text. Bytes that are not UTF-8 survive
// as escapes (see TextFromBytes).
Text ArgumentString(int argc, char** argv);

}  // namespace pic2bmp
