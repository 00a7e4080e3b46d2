#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pic2bmp::test {

namespace fs = std::filesystem;

TempDir::TempDir() { path_ = outermost_ = MakeFreshFolder(fs::temp_directory_path()); }

TempDir TempDir::In(const fs::path& parent) {
  fs::path made = MakeFreshFolder(parent);
  return TempDir(made, made);
}

TempDir TempDir::At(const fs::path& path) {
  if (fs::exists(path)) throw std::runtime_error(path.string() + " exists already; it is not this test's to use");
  fs::path outermost = path;
  while (outermost.has_parent_path() && outermost.parent_path() != outermost.root_path() &&
         !fs::exists(outermost.parent_path())) {
    outermost = outermost.parent_path();
  }
  fs::create_directories(path);
  return TempDir(path, outermost);
}

TempDir::TempDir(fs::path path, fs::path outermost) : path_(std::move(path)), outermost_(std::move(outermost)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // Each folder is made writable and searchable before the walk descends
  // into it, so that permissions a test took away do not stop the removal.
  MakeRemovable(outermost_);
  for (auto it = fs::recursive_directory_iterator(outermost_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    MakeRemovable(it->path());
  }
  fs::remove_all(outermost_, ignored);
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(PathBytes(entry.path().filename()));
  return names;
}

}  // namespace pic2bmp::test
