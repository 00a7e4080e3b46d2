#include "codecs/png/png_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace pic2bmp {
namespace {

// The filters as the PNG format defines them, a byte at a time.
std::vector<uint8_t> Reference(uint8_t filter, std::vector<uint8_t> row, const std::vector<uint8_t>& prior,
                               size_t bpp) {
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    int predicted = 0;
    if (filter == 1) predicted = a;
    if (filter == 2) predicted = b;
    if (filter == 3) predicted = (a + b) / 2;
    if (filter == 4) {
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    row[i] = static_cast<uint8_t>(row[i] + predicted);
  }
  return row;
}

TEST(PngUnfilterTest, EveryFilterAndPixelWidthUndoesAsDefined) {
  std::mt19937 random(11);
  for (uint8_t filter = 0; filter <= 4; ++filter) {
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
      // Widths around the vector loads' reach, where the last pixels are
      // left to the plain loop.
      for (size_t pixels : {1u, 2u, 3u, 5u, 17u, 100u}) {
        SCOPED_TRACE("filter " + std::to_string(filter) + ", " + std::to_string(bpp) + " bytes, " +
                     std::to_string(pixels) + " pixels");
        std::vector<uint8_t> row(pixels * bpp);
        std::vector<uint8_t> prior(pixels * bpp);
        // Small values make ties between the Paeth distances common.
        for (auto* bytes : {&row, &prior}) {
          for (uint8_t& byte : *bytes) byte = static_cast<uint8_t>(filter == 4 && pixels == 17 ? random() % 4 : random());
        }
        const std::vector<uint8_t> expected = Reference(filter, row, prior, bpp);
        ASSERT_TRUE(UnfilterPngRow(filter, row.data(), prior.data(), row.size(), bpp));
        EXPECT_EQ(row, expected);
      }
    }
  }
}

TEST(PngUnfilterTest, RefusesAnUnknownFilter) {
  std::vector<uint8_t> row(8), prior(8);
  EXPECT_FALSE(UnfilterPngRow(5, row.data(), prior.data(), row.size(), 4));
  EXPECT_FALSE(UnfilterPngRow(255, row.data(), prior.data(), row.size(), 4));
}

}  // namespace
}  // namespace pic2bmp
