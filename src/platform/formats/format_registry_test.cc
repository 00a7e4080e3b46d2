#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/image_decoder.h"
#include "support/decode_all.h"
#include "support/encode_bmp.h"
#include "support/encode_gif.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;
using testing::RgbaImage;

struct FormatCase {
  std::string name;
  ImageFormat format;
  std::function<std::vector<uint8_t>(const RgbaImage&)> encode;
  friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<FormatCase> Formats() {
  return {
      {"PNG", ImageFormat::kPng, [](const RgbaImage& i) { return testing::EncodePng(i); }},
      {"JPEG", ImageFormat::kJpeg, [](const RgbaImage& i) { return testing::EncodeJpeg(i); }},
      {"GIF", ImageFormat::kGif, [](const RgbaImage& i) { return testing::EncodeGif(i); }},
      {"BMP", ImageFormat::kBmp, [](const RgbaImage& i) { return testing::EncodeBmp(i); }},
      {"BMP_core_header", ImageFormat::kBmp,
       [](const RgbaImage& i) {
         return testing::EncodeBmp(i, {24, testing::BmpCompression::kRgb, 12});
       }},
      {"TIFF", ImageFormat::kTiff, [](const RgbaImage& i) { return testing::EncodeTiff(i); }},
      {"TIFF_big_endian", ImageFormat::kTiff,
       [](const RgbaImage& i) {
         return testing::EncodeTiff(
             i, {testing::TiffColour::kRgb, 8, testing::TiffCompression::kNone, false, false, true});
       }},
  };
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, IsKnownByItsBytes) {
  const FormatCase& c = GetParam();
  const auto bytes = c.encode(testing::FewColours(6, 5, 5));
  EXPECT_EQ(DetectImageFormat(bytes), c.format);
  MemorySource source(bytes);
  EXPECT_EQ(OpenImageDecoder(source, {})->info().format, c.format);
  EXPECT_STREQ(ImageFormatName(c.format), c.name.substr(0, c.name.find('_')).c_str());
}

TEST_P(FormatTest, RefusesOnePixelPastTheLimit) {
  const auto bytes = GetParam().encode(testing::FewColours(6, 5, 5));
  EXPECT_EQ(testing::OpenFailure(bytes, {30}), std::nullopt);
  EXPECT_THAT(testing::OpenFailure(bytes, {29}),
              Optional(HasSubstr("refused: 6 x 5 pixels exceeds the limit of 29 pixels")));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatTest, ::testing::ValuesIn(Formats()),
                         [](const auto& info) { return info.param.name; });

TEST(FormatRegistryTest, GoesByContentNotByName) {
  testing::TempDir dir;
  const RgbaImage image = testing::TestPattern(7, 3, true);
  testing::WriteFile(dir / "photo.jpg", testing::EncodePng(image));
  const auto file = SystemFileSystem().OpenForReading(testing::TextOf(dir / "photo.jpg"));
  const auto decoder = OpenImageDecoder(*file, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kPng);
  EXPECT_EQ(testing::DecodeAll(*decoder), image);
}

TEST(FormatRegistryTest, RefusesWhatIsNoPicture) {
  const std::string text = "BM is how this text starts, but it is no bitmap";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(DetectImageFormat(bytes), std::nullopt);
  EXPECT_EQ(testing::OpenFailure(bytes), "not a picture in a format this program reads");
  EXPECT_EQ(testing::OpenFailure(std::vector<uint8_t>{}), "the file is empty");
  // A signature and nothing more is that format, cut short.
  EXPECT_THAT(testing::OpenFailure(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}), Optional(HasSubstr("JPEG")));
}

}  // namespace
}  // namespace pic2bmp
