#include "test_pictures.h"

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "support/stored_png.h"

namespace pic2bmp::test {

void WriteHalfClearPng(const std::filesystem::path& path) {
  PngLayout layout;
  layout.width = kPngWidth;
  layout.height = kPngHeight;
  for (int y = 0; y < kPngHeight; ++y) {
    for (int x = 0; x < kPngWidth; ++x) {
      const bool opaque = x < kPngWidth / 2;
      layout.rows.insert(layout.rows.end(), {0, static_cast<uint8_t>(opaque ? 200 : 0), 0,
                                             static_cast<uint8_t>(opaque ? 255 : 0)});
    }
  }
  const std::vector<uint8_t> bytes = StoredPng(layout);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TempFolder::TempFolder() {
  static std::atomic<int> made{0};
  path_ = std::filesystem::temp_directory_path() /
          ("pic2bmp-window-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace pic2bmp::test
