#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace pic2bmp {
namespace {

TEST(BitmapTest, RowsArePaddedWithZerosAndHoldWhatIsWritten) {
  // The last is over 2 MiB: memory of its own rather than from the heap.
  for (const auto& [width, height] : {std::pair{1, 1}, {5, 3}, {1001, 700}}) {
    Bitmap bitmap(width, height);
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    ASSERT_EQ(bitmap.stride(), (row_bytes + 3) / 4 * 4);
    ASSERT_EQ(bitmap.pixel_array().size(), bitmap.stride() * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
      for (size_t i = row_bytes; i < bitmap.stride(); ++i) ASSERT_EQ(bitmap.row(y)[i], 0) << width << "x" << height;
      std::memset(bitmap.row(y), y % 251, row_bytes);
    }
    // Bottom row first in the pixel array.
    EXPECT_EQ(bitmap.pixel_array()[0], (height - 1) % 251);
    const Bitmap moved = std::move(bitmap);
    EXPECT_EQ(moved.row(height - 1)[row_bytes - 1], (height - 1) % 251);
    EXPECT_EQ(moved.row(0)[0], 0);
    EXPECT_TRUE(bitmap.empty()) << "moved from";  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(bitmap.pixel_array().empty());
  }
}

}  // namespace
}  // namespace pic2bmp
