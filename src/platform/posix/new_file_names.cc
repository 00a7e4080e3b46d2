#include "platform/posix/new_file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pic2bmp {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// flock with LOCK_NB: 0 or an error number (EWOULDBLOCK while another holds
// the file).
int Lock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Removes `name` in the folder open at `folder` if it is a stale new file:
// a regular file of the user's that nobody holds, and still under that name
// once locked here. While locked here, it can be neither taken by its
// creator (which then makes another) nor removed by another sweep, so the
// name unlinked is the file checked.
void RemoveIfStale(int folder, const char* name) {
  struct stat named;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return;
  // For writing, as a lock over NFS needs; nothing is written.
  const int fd = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  if (::fstat(fd, &opened) == 0 && SameFile(opened, named) && Lock(fd, LOCK_EX) == 0 &&
      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named)) {
    ::unlinkat(folder, name, 0);
  }
  ::close(fd);
}

}  // namespace

bool HoldNewFile(int fd, const char* name) {
  const int error = Lock(fd, LOCK_EX);
  if (error == EWOULDBLOCK) return false;
  // No locks on this file system: nothing is swept from it either.
  if (error != 0 || !name) return true;
  struct stat opened;
  struct stat named;
  return ::fstat(fd, &opened) == 0 && ::fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(opened, named);
}

void RemoveStaleNewFiles(const std::string& folder, const std::string& base) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    // Where the file system tells the kind, only regular files are looked at.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (IsNewFileName(entry->d_name, base)) RemoveIfStale(::dirfd(entries), entry->d_name);
  }
  ::closedir(entries);
}

}  // namespace pic2bmp
