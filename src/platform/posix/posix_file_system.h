#pragma once

#include <memory>

#include "platform/file_system.h"

namespace pic2bmp {

// How the new files of StartReplacing() begin.
enum class NewFiles {
  // Unnamed until complete where the file system can have them (O_TMPFILE),
  // as SystemFileSystem() makes them.
  kUnnamedWherePossible,
  // Named from the start, as on a file system without unnamed files (FUSE,
  // some network file systems), wherever the folder is.
  kNamedFromTheStart,
};

// The operating system's file system, with its new files made as
// `new_files` says.
std::unique_ptr<FileSystem> MakePosixFileSystem(NewFiles new_files);

}  // namespace pic2bmp
