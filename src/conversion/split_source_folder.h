#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The folder of a path: everything up to and including the last folder
// separator ("/" here; "\" is an ordinary file-name character on POSIX), or
// empty when there is none.
Text SplitSourceFolder(const Text& path);

}  // namespace pic2bmp
