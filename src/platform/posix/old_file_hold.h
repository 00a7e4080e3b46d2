#pragma once

#include <string>

namespace pic2bmp {

// A file about to be replaced, held open across the rename so that the
// rename does not free it. A file system that discards freed blocks at once
// (ext4 without a journal, mounted with `discard`) takes as long to free a
// photo's bitmap as to write it; LetGoInBackground() has a child process
// drop the last reference instead, so that whoever waits for the new file
// does not wait for that.
class OldFileHold {
 public:
  // Holds `path` if it is a regular file large enough to be worth it.
  explicit OldFileHold(const std::string& path);
  OldFileHold(const OldFileHold&) = delete;
  OldFileHold& operator=(const OldFileHold&) = delete;
  // Lets go here: while the file is still in its folder that frees nothing.
  ~OldFileHold();

  // Call once the file is out of its folder.
  void LetGoInBackground();

 private:
  int fd_ = -1;
};

}  // namespace pic2bmp
