#include "imaging/picture_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/errors.h"
#include "imaging/picture_writer.h"
#include "support/decode_all.h"
#include "support/encode_bmp.h"
#include "support/encode_gif.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/rgba_image.h"
#include "support/pattern_bitmap.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::PatternPicture;
using test::TempDir;
using test::TextOf;
using test::RgbaImage;
using test::WriteFile;

std::vector<uint8_t> PixelsOf(const Picture& picture) {
  const auto pixels = picture->pixel_array();
  return {pixels.begin(), pixels.end()};
}

// The picture's pixels with alpha 255, to compare with decoded pictures.
RgbaImage RgbaOf(const Picture& picture) {
  RgbaImage image(static_cast<uint32_t>(picture->width()), static_cast<uint32_t>(picture->height()));
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = picture->row(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < image.width; ++x, p += 3) {
      uint8_t* out = image.at(x, y);
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = 255;
    }
  }
  return image;
}

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

struct Raised {
  int number = 0;
  Text description;
  std::string detail;
};

Raised LoadAndCatch(const Text& path) {
  try {
    LoadPicture(SystemFileSystem(), path);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.source(), kRunTimeSource);
    return {error.number(), error.description(), error.detail()};
  }
  ADD_FAILURE() << "loaded";
  return {};
}

TEST(LoadPictureTest, AnEmptyPathIsAnEmptyPicture) { EXPECT_EQ(LoadPicture(SystemFileSystem(), u""), nullptr); }

TEST(LoadPictureTest, ABmpLoadsAtItsOwnSizeWithItsPixelsAsStored) {
  TempDir dir;
  for (const auto& [width, height] : {std::pair{3, 2}, {4, 5}, {1, 1}}) {
    const Picture written = PatternPicture(width, height);
    SavePicture(SystemFileSystem(), written, TextOf(dir / "in.bmp"));
    const Picture loaded = LoadPicture(SystemFileSystem(), TextOf(dir / "in.bmp"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width(), width);
    EXPECT_EQ(loaded->height(), height);
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(written)) << width << "x" << height;
  }
}

TEST(LoadPictureTest, BmpJpegAndGifLoadAsDecodedWithAlphaIgnored) {
  TempDir dir;
  const RgbaImage pattern = test::TestPattern(13, 7);
  // Clear and half-clear pixels keep their colour in a 32-bit BMP.
  const RgbaImage see_through = test::TestPattern(6, 5, true);
  const RgbaImage few = test::FewColours(9, 4, 6);
  const RgbaImage grey = test::MakeImage(10, 6, [](uint32_t x, uint32_t y) {
    const auto v = static_cast<uint8_t>(20 * x + 5 * y);
    return test::Rgba{v, v, v, 255};
  });
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    RgbaImage drawn;
    int tolerance;  // how far a lossy format may stray from what was drawn
  };
  const Case cases[] = {
      {"24-bit BMP", test::EncodeBmp(pattern), pattern, 0},
      {"32-bit BMP with alpha",
       test::EncodeBmp(see_through, {.bits = 32,
                                        .compression = test::BmpCompression::kBitfields,
                                        .header_size = 108,
                                        .masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}}),
       see_through, 0},
      {"8-bit RLE BMP", test::EncodeBmp(few, {.bits = 8, .compression = test::BmpCompression::kRle8}), few, 0},
      {"JPEG", test::EncodeJpeg(pattern), pattern, 8},
      {"progressive greyscale JPEG",
       test::EncodeJpeg(grey, {.colour = test::JpegColour::kGrey, .progressive = true}), grey, 8},
      {"GIF", test::EncodeGif(few), few, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "picture", c.bytes);
    const Picture loaded = LoadPicture(SystemFileSystem(), TextOf(dir / "picture"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(RgbaOf(loaded), Opaque(test::DecodeBytes(c.bytes))) << "the pixels as the decoder gives them";
    EXPECT_LE(test::MaxDifference(RgbaOf(loaded), Opaque(c.drawn)), c.tolerance);
  }
}

TEST(LoadPictureTest, AMissingFileIsFileNotFound) {
  TempDir dir;
  SavePicture(SystemFileSystem(), PatternPicture(2, 2), TextOf(dir / "a"));
  // With a NUL the system would see only "a", which is there.
  const Text with_nul = TextOf(dir / "a") + u'\0' + u"b";
  for (const Text& path : {TextOf(dir / "absent.jpg"), TextOf(dir / "no folder" / "absent.jpg"), with_nul}) {
    const Raised raised = LoadAndCatch(path);
    EXPECT_EQ(raised.number, errors::kFileNotFound.number) << BytesFromText(path);
    EXPECT_EQ(raised.description, u"File not found");
    EXPECT_FALSE(raised.detail.empty());
  }
}

TEST(LoadPictureTest, WhatIsNotAFileIsAPathFileAccessError) {
  TempDir dir;
  // A FIFO must be refused at once, not waited on for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const fs::path& path : {dir.path(), dir / "fifo"}) {
    const Raised raised = LoadAndCatch(TextOf(path));
    EXPECT_EQ(raised.number, errors::kPathFileAccess.number) << path;
    EXPECT_EQ(raised.description, u"Path/File access error");
    EXPECT_FALSE(raised.detail.empty());
  }
}

TEST(LoadPictureTest, WhatItCannotReadIsAnInvalidPictureWithTheReason) {
  TempDir dir;
  SavePicture(SystemFileSystem(), PatternPicture(6, 6), TextOf(dir / "whole.bmp"));
  std::vector<uint8_t> truncated = ReadFile(dir / "whole.bmp");
  truncated.resize(truncated.size() - 10);
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"PNG", test::EncodePng(test::TestPattern(4, 4))},
      {"TIFF", test::EncodeTiff(test::TestPattern(4, 4))},
      {"empty", {}},
      {"not a picture", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"truncated BMP", truncated},
  };
  for (const auto& [name, bytes] : cases) {
    WriteFile(dir / "file", bytes);
    const Raised raised = LoadAndCatch(TextOf(dir / "file"));
    EXPECT_EQ(raised.number, errors::kInvalidPicture.number) << name;
    EXPECT_EQ(raised.description, u"Invalid picture") << name;
    EXPECT_FALSE(raised.detail.empty()) << name;
  }
}

TEST(LoadPictureTest, AFormatWithTransparencyOfItsOwnIsSentToThePngRoute) {
  TempDir dir;
  WriteFile(dir / "logo.jpg", test::EncodePng(test::TestPattern(4, 4)));
  const Raised raised = LoadAndCatch(TextOf(dir / "logo.jpg"));
  EXPECT_EQ(raised.number, errors::kInvalidPicture.number);
  EXPECT_NE(raised.detail.find("PNG pictures are not read by this loader; the PNG route (/filePNG) reads them"),
            std::string::npos)
      << raised.detail;
}

}  // namespace
}  // namespace pic2bmp
