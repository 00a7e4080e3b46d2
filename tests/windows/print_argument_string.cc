// Writes its own argument string to standard output in UTF-8 and ends with
// status 7, so that a test sees both what a caller's line became and that
// the status came through.
#include <cstdio>

#include "platform/windows/process_argument_string.h"

int main() {
  const std::string line = pic2bmp::BytesFromText(pic2bmp::ProcessArgumentString());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("written", stderr);
  return 7;
}
