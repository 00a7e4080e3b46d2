#pragma once

#include "platform/text.h"

namespace pic2bmp {

// What follows the program's name in a Windows command line, the way Windows
// itself splits the name off: a name that starts with a quote runs to the
// next quote, any other name to the first space or tab; the spaces and tabs
// after the name go with it. The rest is returned exactly as it was typed,
// quotes, spaces and all.
//
// CreateProcess also runs a line whose unquoted name holds spaces
// (C:\Program Files\pic2bmp\pic2bmp.exe /sport ...): it tries each blank in
// turn as the name's end until a program is found. So where the line starts
// with `program_path`, the program's own full path as Windows resolved it
// (GetModuleFileNameW), with or without its ".exe" and followed by a blank or
// nothing, that whole path is the name. Windows compares names without
// regard to case; so does this, for the letters A to Z.
TextView CommandLineTail(TextView command_line, TextView program_path = {});

}  // namespace pic2bmp
