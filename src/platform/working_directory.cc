#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace pic2bmp {

Text CurrentDirectory() {
  std::string buffer(256, '\0');
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return TextFromBytes(buffer);
}

bool RestoreCurrentDirectory(const Text& directory) {
  if (directory.empty()) return false;
  return ::chdir(BytesFromText(directory).c_str()) == 0;
}

}  // namespace pic2bmp
