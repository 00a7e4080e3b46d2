#include "test_pictures.h"

#include <vector>

#include "support/stored_png.h"
#include "support/temp_dir.h"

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
  WriteFile(path, StoredPng(layout));
}

}  // namespace pic2bmp::test
