// The Windows part of TempDir.
#include <windows.h>

#include <atomic>
#include <string>

#include "support/temp_dir.h"

namespace pic2bmp::test {

namespace fs = std::filesystem;

fs::path TempDir::MakeFreshFolder(const fs::path& parent) {
  // The process id keeps apart the test programs ctest runs at once; a name
  // left by a process that ended without cleaning up is passed over.
  static std::atomic<int> made = 0;
  for (;;) {
    fs::path folder =
        parent / ("pic2bmp-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
    if (fs::create_directory(folder)) return folder;
  }
}

void TempDir::MakeRemovable(const fs::path& path) {
  // Windows refuses to delete a read-only file; a folder's attribute is
  // cleared as well, for a test that set it there.
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

Text TextOf(const fs::path& path) {
  const std::wstring& wide = path.native();
  return Text(wide.begin(), wide.end());
}

}  // namespace pic2bmp::test
