// The Windows part of TempDir and of reading files while others replace them.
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

std::optional<std::vector<uint8_t>> ReadIfThere(const fs::path& path) {
  // The C run-time opens a file without FILE_SHARE_DELETE, which would keep
  // a writer from renaming its replacement file over this one while it is
  // open.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  ::CloseHandle(file);
  return bytes;
}

Text TextOf(const fs::path& path) {
  const std::wstring& wide = path.native();
  return Text(wide.begin(), wide.end());
}

}  // namespace pic2bmp::test
