#include "conversion/split_source_folder.h"

#include "platform/file_names.h"

namespace pic2bmp {

Text SplitSourceFolder(const Text& path) {
  // Peels the leading folders off one at a time.
  Text folder;
  Text rest = path;
  for (auto k = rest.find(kFolderSeparator); k != Text::npos; k = rest.find(kFolderSeparator)) {
    folder += rest.substr(0, k + 1);
    rest.erase(0, k + 1);
  }
  return folder;
}

}  // namespace pic2bmp
