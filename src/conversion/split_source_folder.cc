#include "conversion/split_source_folder.h"

namespace pic2bmp {

Text SplitSourceFolder(const Text& path, char16_t separator) {
  // Peels the leading folders off one at a time.
  Text folder;
  Text rest = path;
  for (auto k = rest.find(separator); k != Text::npos; k = rest.find(separator)) {
    folder += rest.substr(0, k + 1);
    rest.erase(0, k + 1);
  }
  return folder;
}

}  // namespace pic2bmp
