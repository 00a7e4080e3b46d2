#include "program_under_test.h"

#include <algorithm>

namespace pic2bmp::test {

Text Pic2bmpProgram() {
  // The build names it by its Unix path, which Wine shows on drive Z:.
  Text path = u"Z:" + TextFromBytes(PIC2BMP_PROGRAM);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

ProcessResult RunNamed(const Text& program, const Text& argument_string, DWORD timeout_ms) {
  Text line = u"\"" + program + u"\"";
  if (!argument_string.empty()) line += u" " + argument_string;
  return RunProcess(program, line, timeout_ms);
}

ProcessResult RunPic2bmp(const Text& argument_string, DWORD timeout_ms) {
  return RunNamed(Pic2bmpProgram(), argument_string, timeout_ms);
}

}  // namespace pic2bmp::test
