#include "platform/windows/process_argument_string.h"

#include <windows.h>

#include "platform/windows/command_line_tail.h"

namespace pic2bmp {

Text ProcessArgumentString() {
  // wchar_t is UTF-16 on Windows, so the system's text is ours as it is.
  const auto* line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
  return Text(CommandLineTail(line));
}

}  // namespace pic2bmp
