#include "platform/windows/command_line_tail.h"

namespace pic2bmp {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t FoldedCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether `line` starts with `name` (letters A to Z in either case) followed
// by a blank or the end of the line.
bool StartsWithName(TextView line, TextView name) {
  if (name.empty() || line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldedCase(line[i]) != FoldedCase(name[i])) return false;
  }
  return line.size() == name.size() || IsBlank(line[name.size()]);
}

// Where the program's name ends in `command_line`.
size_t NameEnd(TextView command_line, TextView program_path) {
  if (!command_line.empty() && command_line[0] == u'"') {
    // No escapes inside the name: file names cannot hold a quote.
    const size_t closing = command_line.find(u'"', 1);
    return closing == TextView::npos ? command_line.size() : closing + 1;
  }
  if (StartsWithName(command_line, program_path)) return program_path.size();
  // A caller may leave out the ".exe", as CreateProcess adds it.
  constexpr TextView kExtension = u".exe";
  if (program_path.size() > kExtension.size()) {
    const TextView stem = program_path.substr(0, program_path.size() - kExtension.size());
    if (StartsWithName(program_path.substr(stem.size()), kExtension) && StartsWithName(command_line, stem)) {
      return stem.size();
    }
  }
  size_t at = 0;
  while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  return at;
}

}  // namespace

TextView CommandLineTail(TextView command_line, TextView program_path) {
  size_t at = NameEnd(command_line, program_path);
  while (at < command_line.size() && IsBlank(command_line[at])) ++at;
  return command_line.substr(at);
}

}  // namespace pic2bmp
