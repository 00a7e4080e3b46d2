#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

namespace pic2bmp {
namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

Text ProcessArgumentString(int argc, char** argv) {
  Text line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    line += TextFromBytes(argv[i]);
  }
  return line;
}

void PrepareProcess() {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

// Without one of these there is no display a window could appear on, and
// trying to connect would only fail later, or put up a window that waits
// for a user who is not there.
bool DisplayNamed() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

ErrorStream StreamOfDescriptor(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return ErrorStream::kNone;
  // A socket is how some callers and service managers take a program's
  // output: read like a pipe.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode)) return ErrorStream::kCaptured;
  if (::isatty(descriptor)) return ErrorStream::kTerminal;
  return ErrorStream::kOther;
}

ErrorStream StandardErrorStream() { return StreamOfDescriptor(STDERR_FILENO); }

bool ErrorBoxWanted() { return DisplayNamed() && StandardErrorStream() != ErrorStream::kCaptured; }

void WriteToStandardError(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

StandardErrorSilenced::StandardErrorSilenced() {
  std::fflush(stderr);
  const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_device < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && ::dup2(null_device, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(null_device);
}

StandardErrorSilenced::~StandardErrorSilenced() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace pic2bmp
