// Writes its own argument string to standard output in UTF-8 and ends with
// status 7, so that a test sees both what a caller's line became and that
// the status came through.
#include <cstdio>

#include "platform/process.h"

int main(int argc, char** argv) {
  const std::string line = pic2bmp::BytesFromText(pic2bmp::ProcessArgumentString(argc, argv));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("written", stderr);
  return 7;
}
