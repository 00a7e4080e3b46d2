#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/file_system.h"
#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::FailsSaying;
using test::OpenErrorOf;
using test::RgbaImage;

TEST(FormatRegistryTest, GoesByContentNotByName) {
  test::TempDir dir;
  const RgbaImage image = test::TestPattern(7, 3, true);
  test::WriteFile(dir / "photo.jpg", test::EncodePng(image));
  const auto file = SystemFileSystem().OpenForReading(test::TextOf(dir / "photo.jpg"));
  const auto decoder = OpenImageDecoder(*file, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kPng);
  EXPECT_EQ(test::DecodeAll(*decoder), image);
}

TEST(FormatRegistryTest, RefusesWhatIsNoPicture) {
  const std::string text = "BM is how this text starts, but it is no bitmap";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(DetectImageFormat(bytes), std::nullopt);
  EXPECT_THAT(OpenErrorOf(bytes),
              FailsSaying(DecodeFailure::kUnknownFormat, "not a picture in a format this program reads"));
  EXPECT_THAT(OpenErrorOf(std::vector<uint8_t>{}), FailsSaying(DecodeFailure::kUnknownFormat, "the file is empty"));
  // A signature and nothing more is that format, cut short.
  EXPECT_THAT(OpenErrorOf(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}),
              FailsSaying(DecodeFailure::kTruncated, "JPEG truncated: the file ends too early"));
}

// JPEG XL's two starts, the codestream's and the container's, and bytes a
// little off either.
TEST(FormatRegistryTest, KnowsJpegXlByEitherStart) {
  using Bytes = std::vector<uint8_t>;
  const Bytes container = {0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n', 0, 0, 0, 20};
  EXPECT_EQ(DetectImageFormat(Bytes{0xFF, 0x0A}), ImageFormat::kJpegXl);
  EXPECT_EQ(DetectImageFormat(container), ImageFormat::kJpegXl);
  Bytes other_box = container;
  other_box[7] = 'X';
  for (const Bytes& bytes : {Bytes{0xFF, 0x0B}, Bytes{0xFF}, Bytes(container.begin(), container.begin() + 11), other_box}) {
    EXPECT_EQ(DetectImageFormat(bytes), std::nullopt);
  }
}

// An ISO base media file's first box, `ftyp`, of `size` bytes: the major
// brand, then `compatible` ones, then zeros.
std::vector<uint8_t> FileTypeBox(uint32_t size, const std::string& major, const std::vector<std::string>& compatible) {
  std::vector<uint8_t> box(size);
  box[0] = size >> 24, box[1] = size >> 16 & 0xFF, box[2] = size >> 8 & 0xFF, box[3] = size & 0xFF;
  std::string text = "ftyp" + major + std::string(4, '\0');
  for (const std::string& brand : compatible) text += brand;
  std::copy(text.begin(), text.end(), box.begin() + 4);
  return box;
}

// The brands are read however far into the box they stand, and a box of 256
// or 512 bytes, whose size starts as an icon's or a cursor's directory does,
// is still a box.
TEST(FormatRegistryTest, KnowsAnAvifOrHeicByItsBrandsWhateverItsBoxSize) {
  const std::vector<std::string> avif_last = {"mif1", "miaf", "MA1B", "MA1A", "avif"};
  EXPECT_EQ(DetectImageFormat(FileTypeBox(36, "mif1", avif_last)), ImageFormat::kAvif);
  EXPECT_EQ(DetectImageFormat(FileTypeBox(256, "avif", {"mif1"})), ImageFormat::kAvif);
  EXPECT_EQ(DetectImageFormat(FileTypeBox(256, "heic", {"mif1"})), ImageFormat::kHeic);
  EXPECT_EQ(DetectImageFormat(FileTypeBox(512, "mif1", {"heic"})), ImageFormat::kHeic);
  // Opened, the head is read as far as the brands: the AVIF decoder is the
  // one that finds the rest of the file missing.
  const std::optional<DecodeError> error = OpenErrorOf(FileTypeBox(36, "mif1", avif_last));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->what(), ::testing::StartsWith("AVIF"));
}

// The rendering route reads every format; the JPG route's general loader
// only some, which the usage text names.
TEST(FormatRegistryTest, TheGeneralLoaderReadsJpegBmpGifAndPnmAsTheUsageSays) {
  struct Case {
    ImageFormat format;
    const char* name;
    bool general_loader;
  };
  const Case cases[] = {
      {ImageFormat::kPng, "PNG", false}, {ImageFormat::kJpeg, "JPEG", true}, {ImageFormat::kBmp, "BMP", true},
      {ImageFormat::kGif, "GIF", true},  {ImageFormat::kTiff, "TIFF", false},
      {ImageFormat::kIco, "ICO", true},  {ImageFormat::kCur, "CUR", true},
      {ImageFormat::kPnm, "PNM", true},  {ImageFormat::kPam, "PAM", false}, {ImageFormat::kQoi, "QOI", false},
      {ImageFormat::kWebp, "WebP", false},
      {ImageFormat::kJpeg2000, "JPEG 2000", false},
      {ImageFormat::kAvif, "AVIF", false},
      {ImageFormat::kHeic, "HEIC", false},
      {ImageFormat::kJpegXl, "JPEG XL", false},
      {ImageFormat::kTga, "TGA", false},
  };
  ASSERT_EQ(ImageFormats().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::count(ImageFormats().begin(), ImageFormats().end(), c.format), 1);
    EXPECT_STREQ(ImageFormatName(c.format), c.name);
    EXPECT_EQ(GeneralLoaderReads(c.format), c.general_loader);
  }
  EXPECT_EQ(GeneralLoaderFormatsInUsage(), "JPG (or BMP, GIF, ICO, CUR, PNM)");
}

}  // namespace
}  // namespace pic2bmp
