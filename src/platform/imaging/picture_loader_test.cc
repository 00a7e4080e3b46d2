#include "platform/imaging/picture_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/imaging/picture_writer.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

Text TextOf(const fs::path& path) { return TextFromBytes(path.string()); }

Picture PatternPicture(int32_t width, int32_t height) {
  Bitmap bitmap(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(30 * x + 1);
      p[1] = static_cast<uint8_t>(60 * y + 2);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return MakePicture(std::move(bitmap));
}

std::vector<uint8_t> PixelsOf(const Picture& picture) {
  const auto pixels = picture->pixel_array();
  return {pixels.begin(), pixels.end()};
}

struct Raised {
  int number = 0;
  Text description;
  std::string detail;
};

Raised LoadAndCatch(const Text& path) {
  try {
    LoadPicture(path);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.source(), kRunTimeSource);
    return {error.number(), error.description(), error.detail()};
  }
  ADD_FAILURE() << "loaded";
  return {};
}

TEST(LoadPictureTest, AnEmptyPathIsAnEmptyPicture) { EXPECT_EQ(LoadPicture(u""), nullptr); }

TEST(LoadPictureTest, ABmpLoadsAtItsOwnSizeWithItsPixelsAsStored) {
  TempDir dir;
  for (const auto& [width, height] : {std::pair{3, 2}, {4, 5}, {1, 1}}) {
    const Picture written = PatternPicture(width, height);
    SavePicture(written, TextOf(dir / "in.bmp"));
    const Picture loaded = LoadPicture(TextOf(dir / "in.bmp"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width(), width);
    EXPECT_EQ(loaded->height(), height);
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(written)) << width << "x" << height;
  }
}

TEST(LoadPictureTest, AMissingFileIsFileNotFound) {
  TempDir dir;
  SavePicture(PatternPicture(2, 2), TextOf(dir / "a"));
  // With a NUL the system would see only "a", which is there.
  const Text with_nul = TextOf(dir / "a") + u'\0' + u"b";
  for (const Text& path : {TextOf(dir / "absent.jpg"), TextOf(dir / "no folder" / "absent.jpg"), with_nul}) {
    const Raised raised = LoadAndCatch(path);
    EXPECT_EQ(raised.number, error_number::kFileNotFound) << BytesFromText(path);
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
    EXPECT_EQ(raised.number, error_number::kPathFileAccess) << path;
    EXPECT_EQ(raised.description, u"Path/File access error");
    EXPECT_FALSE(raised.detail.empty());
  }
}

TEST(LoadPictureTest, WhatItCannotReadIsAnInvalidPictureWithTheReason) {
  TempDir dir;
  SavePicture(PatternPicture(6, 6), TextOf(dir / "whole.bmp"));
  std::vector<uint8_t> truncated = ReadFile(dir / "whole.bmp");
  truncated.resize(truncated.size() - 10);
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"not a picture", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"truncated BMP", truncated},
  };
  for (const auto& [name, bytes] : cases) {
    WriteFile(dir / "file", bytes);
    const Raised raised = LoadAndCatch(TextOf(dir / "file"));
    EXPECT_EQ(raised.number, error_number::kInvalidPicture) << name;
    EXPECT_EQ(raised.description, u"Invalid picture") << name;
    EXPECT_FALSE(raised.detail.empty()) << name;
  }
}

}  // namespace
}  // namespace pic2bmp
