#include "platform/windows/command_line_tail.h"

namespace pic2bmp {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

TextView CommandLineTail(TextView command_line) {
  size_t at = 0;
  if (!command_line.empty() && command_line[0] == u'"') {
    // No escapes inside the name: file names cannot hold a quote.
    const size_t closing = command_line.find(u'"', 1);
    at = closing == TextView::npos ? command_line.size() : closing + 1;
  } else {
    while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  }
  while (at < command_line.size() && IsBlank(command_line[at])) ++at;
  return command_line.substr(at);
}

}  // namespace pic2bmp
