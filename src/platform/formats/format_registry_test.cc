#include "platform/formats/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using testing::FailsSaying;
using testing::OpenErrorOf;
using testing::RgbaImage;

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
  EXPECT_THAT(OpenErrorOf(bytes),
              FailsSaying(DecodeFailure::kUnknownFormat, "not a picture in a format this program reads"));
  EXPECT_THAT(OpenErrorOf(std::vector<uint8_t>{}), FailsSaying(DecodeFailure::kUnknownFormat, "the file is empty"));
  // A signature and nothing more is that format, cut short.
  EXPECT_THAT(OpenErrorOf(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}),
              FailsSaying(DecodeFailure::kTruncated, "JPEG truncated: the file ends too early"));
}

}  // namespace
}  // namespace pic2bmp
