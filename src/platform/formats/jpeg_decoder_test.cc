#include "platform/formats/jpeg_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/decode_all.h"
#include "support/encode_jpeg.h"

namespace pic2bmp {
namespace {

using testing::DecodeBytes;
using testing::DecodeFailure;
using testing::EncodeJpeg;
using ::testing::HasSubstr;
using testing::JpegColour;
using testing::JpegOptions;
using testing::JpegSubsampling;
using testing::MakeImage;
using ::testing::Optional;
using testing::Rgba;
using testing::RgbaImage;

RgbaImage GreyGradient(uint32_t width, uint32_t height) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const auto v = static_cast<uint8_t>((x * 3 + y * 2) * 255 / (width * 3 + height * 2));
    return Rgba{v, v, v, 255};
  });
}

struct JpegCase {
  std::string name;
  JpegOptions options;
  int tolerance;  // largest channel difference allowed: JPEG is lossy
  friend void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }
};

class JpegVariantTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegVariantTest, DecodesCloseToTheOriginal) {
  const JpegCase& c = GetParam();
  const bool grey = c.options.colour == JpegColour::kGrey;
  // Odd sizes leave partial blocks at the right and bottom edges.
  const RgbaImage image = grey ? GreyGradient(45, 37) : testing::TestPattern(45, 37);
  const auto jpeg = EncodeJpeg(image, c.options);
  const std::vector<uint8_t> progressive_frame = {0xFF, 0xC2};  // SOF2
  EXPECT_EQ(std::search(jpeg.begin(), jpeg.end(), progressive_frame.begin(), progressive_frame.end()) != jpeg.end(),
            c.options.progressive);
  MemorySource source(jpeg);
  const auto decoder = OpenJpegDecoder(source, {});
  EXPECT_EQ(decoder->info().width, 45u);
  EXPECT_EQ(decoder->info().height, 37u);
  EXPECT_EQ(decoder->info().format, ImageFormat::kJpeg);
  EXPECT_FALSE(decoder->info().has_alpha);
  const RgbaImage decoded = testing::DecodeAll(*decoder);
  EXPECT_LE(testing::MaxDifference(decoded, image), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, JpegVariantTest,
    ::testing::Values(JpegCase{"baseline444", {95, JpegSubsampling::k444}, 4},
                      JpegCase{"baseline422", {95, JpegSubsampling::k422}, 6},
                      JpegCase{"baseline420", {95, JpegSubsampling::k420}, 8},
                      JpegCase{"baseline440", {95, JpegSubsampling::k440}, 8},
                      JpegCase{"baseline411", {95, JpegSubsampling::k411}, 12},
                      JpegCase{"progressive444", {95, JpegSubsampling::k444, JpegColour::kRgb, true}, 4},
                      JpegCase{"progressive420", {95, JpegSubsampling::k420, JpegColour::kRgb, true}, 8},
                      JpegCase{"greyscale", {95, JpegSubsampling::k444, JpegColour::kGrey}, 2},
                      JpegCase{"greyscale_progressive", {95, JpegSubsampling::k444, JpegColour::kGrey, true}, 2},
                      JpegCase{"cmyk", {95, JpegSubsampling::k444, JpegColour::kCmyk}, 6}),
    [](const auto& info) { return info.param.name; });

TEST(JpegDecoderTest, CmykIsNotMistakenForInvertedColours) {
  // Far from mid-grey, so that reading the inks the wrong way round shows.
  const RgbaImage red = MakeImage(16, 16, [](uint32_t, uint32_t) { return Rgba{230, 20, 10, 255}; });
  const RgbaImage decoded = DecodeBytes(EncodeJpeg(red, {95, JpegSubsampling::k444, JpegColour::kCmyk}));
  EXPECT_LE(testing::MaxDifference(decoded, red), 6);
}

// An APP1 Exif segment saying "rotate 90 degrees clockwise" (orientation 6).
std::vector<uint8_t> WithOrientation(const std::vector<uint8_t>& jpeg) {
  const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  // marker, length 34, "Exif\0\0"
                                     'I',  'I',  42,   0,    8,   0,   0,   0,          // TIFF header, IFD at 8
                                     1,    0,                                           // one entry
                                     0x12, 0x01, 3,    0,    1,   0,   0,   0,   6, 0,
                                     0,    0,               // Orientation, SHORT, 1, value 6
                                     0,    0,    0,    0};  // no next IFD
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(JpegDecoderTest, AppliesNoOrientation) {
  const auto jpeg = EncodeJpeg(testing::TestPattern(30, 12));
  const RgbaImage plain = DecodeBytes(jpeg);
  const RgbaImage oriented = DecodeBytes(WithOrientation(jpeg));
  EXPECT_EQ(oriented.width, 30u);
  EXPECT_EQ(oriented.height, 12u);
  EXPECT_EQ(oriented, plain);
}

TEST(JpegDecoderTest, RefusesAFileCutShortAnywhere) {
  for (bool progressive : {false, true}) {
    const auto jpeg =
        EncodeJpeg(testing::TestPattern(64, 48), {90, JpegSubsampling::k420, JpegColour::kRgb, progressive});
    for (size_t size : {size_t{4}, size_t{100}, size_t{400}, jpeg.size() / 2, jpeg.size() - 10, jpeg.size() - 1}) {
      const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(size));
      EXPECT_THAT(DecodeFailure(cut), Optional(HasSubstr("JPEG"))) << size << " of " << jpeg.size() << " bytes";
    }
  }
}

TEST(JpegDecoderTest, RefusesDamagedEntropyData) {
  auto jpeg = EncodeJpeg(testing::TestPattern(64, 48));
  // Inside the scan, a marker that does not belong there.
  const size_t middle = jpeg.size() * 3 / 4;
  jpeg[middle] = 0xFF;
  jpeg[middle + 1] = 0xC4;
  EXPECT_THAT(DecodeFailure(jpeg), Optional(HasSubstr("JPEG corrupt")));
}

// The frame header's height and width, after the SOF0 marker's length and
// precision.
std::vector<uint8_t> WithSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

TEST(JpegDecoderTest, RefusesHugeOrEmptyPicturesFromTheHeader) {
  const auto jpeg = EncodeJpeg(testing::TestPattern(8, 8));
  EXPECT_THAT(testing::OpenFailure(WithSize(jpeg, 60000, 60000)),
              Optional(HasSubstr("JPEG refused: 60000 x 60000 pixels exceeds the limit of 268435456 pixels")));
  EXPECT_THAT(testing::OpenFailure(WithSize(jpeg, 0, 8)), Optional(HasSubstr("JPEG")));
}

}  // namespace
}  // namespace pic2bmp
