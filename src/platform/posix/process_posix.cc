#include <signal.h>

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

}  // namespace pic2bmp
