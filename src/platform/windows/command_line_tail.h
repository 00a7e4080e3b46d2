#pragma once

#include "platform/text.h"

namespace pic2bmp {

// What follows the program's name in a Windows command line, the way Windows
// itself splits the name off: a name that starts with a quote runs to the
// next quote, any other name to the first space or tab; the spaces and tabs
// after the name go with it. The rest is returned exactly as it was typed,
// quotes, spaces and all.
TextView CommandLineTail(TextView command_line);

}  // namespace pic2bmp
