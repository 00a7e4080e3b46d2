#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The folder of a path: everything up to and including the last folder
// `separator` (the file system's: "/" on POSIX, where "\" is an ordinary
// file-name character; "\" on Windows), or empty when there is none.
Text SplitSourceFolder(const Text& path, char16_t separator);

}  // namespace pic2bmp
