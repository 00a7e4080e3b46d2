#include "scratch_folder.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pic2bmp::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(fs::path path) : path_(std::move(path)) {
  if (fs::exists(path_)) throw std::runtime_error(path_.string() + " exists already; it is not this test's to use");
  outermost_ = path_;
  while (outermost_.has_parent_path() && outermost_.parent_path() != outermost_.root_path() &&
         !fs::exists(outermost_.parent_path())) {
    outermost_ = outermost_.parent_path();
  }
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(outermost_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(outermost_, ignored);
}

fs::path UniqueName(const fs::path& parent) {
  static std::atomic<int> made = 0;
  return parent / ("pic2bmp-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
}

fs::path TemporaryFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  return fs::path(std::wstring(path, length));
}

fs::path UnixTemporaryFolder() { return fs::path(L"Z:\\tmp"); }

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::wstring> NamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

Text TextOf(const fs::path& path) {
  const std::wstring& wide = path.native();
  return Text(wide.begin(), wide.end());
}

}  // namespace pic2bmp::test
