#pragma once

#include <memory>

#include "platform/file_system.h"

namespace pic2bmp {

// How the replacement files of StartReplacing() begin.
enum class ReplacementFileNaming {
  // Unnamed until complete where the file system can have them (O_TMPFILE),
  // as SystemFileSystem() makes them.
  kUnnamedWherePossible,
  // Named from the start, as on a file system without unnamed files (FUSE,
  // some network file systems), wherever the folder is.
  kNamedFromTheStart,
};

// The operating system's file system, with its replacement files made as
// `naming` says.
std::unique_ptr<FileSystem> MakePosixFileSystem(ReplacementFileNaming naming);

}  // namespace pic2bmp
