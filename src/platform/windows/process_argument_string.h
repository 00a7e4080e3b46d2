#pragma once

#include "platform/text.h"

namespace pic2bmp {

// This process's own command line after the program's name, exactly as the
// caller typed it (see CommandLineTail).
Text ProcessArgumentString();

}  // namespace pic2bmp
