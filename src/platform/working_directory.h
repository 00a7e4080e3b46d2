#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The process's working directory, which relative paths resolve against.
Text CurrentDirectory();

// Makes `directory` the working directory again, as a dialog may have moved
// it. On platforms with drive letters this changes the drive first; POSIX has
// one tree, so there is only the directory. Returns false if it failed.
bool RestoreCurrentDirectory(const Text& directory);

}  // namespace pic2bmp
