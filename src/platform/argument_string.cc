#include "platform/argument_string.h"

namespace pic2bmp {

Text ArgumentString(int argc, char** argv) {
  Text line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    line += TextFromBytes(argv[i]);
  }
  return line;
}

}  // namespace pic2bmp
