#include "platform/posix/old_file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace pic2bmp {
namespace {

// Below this, freeing the file costs less than starting a process.
constexpr off_t kWorthHolding = off_t{4} << 20;

// The children that let go of old files, reaped by the next one: a program
// that saves many times does not gather them.
std::vector<pid_t>& Children() {
  static std::vector<pid_t> children;
  return children;
}

void ReapFinishedChildren() {
  std::vector<pid_t>& children = Children();
  std::erase_if(children, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

}  // namespace

OldFileHold::OldFileHold(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
      status.st_size >= kWorthHolding) {
    fd_ = fd;
  } else {
    ::close(fd);
  }
}

OldFileHold::~OldFileHold() {
  if (fd_ >= 0) ::close(fd_);
}

void OldFileHold::LetGoInBackground() {
  if (fd_ < 0) return;
  ReapFinishedChildren();
  // Without the fork handlers: the child only closes files and ends.
  const pid_t child = ::_Fork();
  if (child == 0) {
    ::close_range(0, static_cast<unsigned>(fd_) - 1, 0);
    ::close_range(static_cast<unsigned>(fd_) + 1, ~0U, 0);
    ::close(fd_);
    ::_exit(0);
  }
  // Without a child this process frees the file itself, a little later.
  if (child > 0) Children().push_back(child);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pic2bmp
