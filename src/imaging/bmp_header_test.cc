#include "imaging/picture_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace pic2bmp {
namespace {

std::vector<uint8_t> HeaderOf(int32_t width, int32_t height) {
  const BmpHeader header = EncodeBmpHeader(Bitmap(width, height));
  return {header.begin(), header.end()};
}

TEST(EncodeBmpHeaderTest, TwoByTwo) {
  // Rows of 6 bytes padded to 8: 16 bytes of pixels, 70 in the file.
  EXPECT_EQ(HeaderOf(2, 2), (std::vector<uint8_t>{
                                'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,              // size, width, height
                                1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,             // planes, bits, BI_RGB, image size
                                0xc4, 0x0e, 0, 0, 0xc4, 0x0e, 0, 0,               // 3780 pixels per metre
                                0, 0, 0, 0, 0, 0, 0, 0}));                        // no palette
}

TEST(EncodeBmpHeaderTest, ThreeByOne) {
  // One row of 9 bytes padded to 12.
  EXPECT_EQ(HeaderOf(3, 1), (std::vector<uint8_t>{
                                'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  //
                                40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,              //
                                1, 0, 24, 0, 0, 0, 0, 0, 12, 0, 0, 0,             //
                                0xc4, 0x0e, 0, 0, 0xc4, 0x0e, 0, 0,               //
                                0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EncodeBmpHeaderTest, LargeSizesUseAllFourBytes) {
  const std::vector<uint8_t> header = HeaderOf(70000, 2);  // rows of 210000 bytes
  EXPECT_EQ(std::vector<uint8_t>(header.begin() + 2, header.begin() + 6), (std::vector<uint8_t>{0xd6, 0x68, 0x06, 0}));
  EXPECT_EQ(std::vector<uint8_t>(header.begin() + 18, header.begin() + 22), (std::vector<uint8_t>{0x70, 0x11, 0x01, 0}));
  EXPECT_EQ(std::vector<uint8_t>(header.begin() + 34, header.begin() + 38), (std::vector<uint8_t>{0xa0, 0x68, 0x06, 0}));
}

}  // namespace
}  // namespace pic2bmp
