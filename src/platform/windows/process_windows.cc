#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/windows/command_line_tail.h"

namespace pic2bmp {

// Windows keeps the command line as the caller wrote it; the C run time's
// split of it into argv is not the text the caller typed.
Text ProcessArgumentString(int, char**) {
  // wchar_t is UTF-16 on Windows, so the system's text is ours as it is.
  const auto* line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
  return Text(CommandLineTail(line));
}

// Windows raises no signal for a failed write; standard error only needs
// binary mode, so that the C run time passes the report's bytes through
// without turning "\n" into "\r\n" and a caller reads the same line on
// every system.
void PrepareProcess() { ::_setmode(::_fileno(stderr), _O_BINARY); }

// A window appears on the desktop the process belongs to; whether one can be
// made is known only by trying.
bool DisplayNamed() { return true; }

}  // namespace pic2bmp
