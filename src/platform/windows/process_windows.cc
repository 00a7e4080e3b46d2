#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/windows/command_line_tail.h"

namespace pic2bmp {
namespace {

// The program's own full path as Windows resolved it; empty if it cannot be
// read.
Text ProgramPath() {
  Text path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                              static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut short and fills the whole buffer.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 0x8000) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

// Windows keeps the command line as the caller wrote it; the C run time's
// split of it into argv is not the text the caller typed.
Text ProcessArgumentString(int, char**) {
  // wchar_t is UTF-16 on Windows, so the system's text is ours as it is.
  const auto* line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
  return Text(CommandLineTail(line, ProgramPath()));
}

// Windows raises no signal for a failed write; standard error only needs
// binary mode, so that the C run time passes the report's bytes through
// without turning "\n" into "\r\n" and a caller reads the same line on
// every system. A Windows-subsystem program whose caller gave it no
// standard error has none (its descriptor is -2): its reports go nowhere.
void PrepareProcess() {
  const int error_descriptor = ::_fileno(stderr);
  if (error_descriptor >= 0) ::_setmode(error_descriptor, _O_BINARY);
}

// A window appears on the desktop the process belongs to; whether one can be
// made is known only by trying.
bool DisplayNamed() { return true; }

}  // namespace pic2bmp
