#include "imaging/picture_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "support/pattern_bitmap.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::BmpFileOf;
using test::PatternPicture;
using test::ReadFile;
using test::TempDir;
using test::TextOf;
using test::WriteFile;



std::optional<fs::path> FindInPath(const std::string& program) {
  std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TEST(SavePictureTest, ImageMagickReadsBackTheSamePixels) {
  const auto convert = FindInPath("convert");
  if (!convert) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  for (const auto& [width, height] : {std::pair{3, 2}, {4, 1}, {5, 4}}) {
    const Picture picture = PatternPicture(width, height);
    SavePicture(SystemFileSystem(), picture, TextOf(dir / "tmpPic.bmp"));
    const auto result = test::RunProgram(*convert, {(dir / "tmpPic.bmp").string(), "-depth", "8", "rgb:-"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = picture->row(y) + 3 * x;
        expected += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
      }
    }
    EXPECT_EQ(result.out, expected) << width << "x" << height;
  }
}

TEST(SavePictureTest, ReplacesAnOldFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const fs::path target = dir / "tmpPic.bmp";
  WriteFile(target, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const Picture picture = PatternPicture(3, 3);
  SavePicture(SystemFileSystem(), picture, TextOf(target));
  EXPECT_EQ(ReadFile(target), BmpFileOf(*picture));
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"tmpPic.bmp"});
}

TEST(SavePictureTest, ABitmapWhereNoneWasGetsTheUsualModeAndAnyName) {
  TempDir dir;
  const mode_t old_mask = ::umask(027);
  const Text target = TextOf(dir.path()) + u"/Bild \u00e4 \U0001F600.bmp";
  SavePicture(SystemFileSystem(), PatternPicture(2, 2), target);
  ::umask(old_mask);
  const fs::path written = dir / "Bild \xc3\xa4 \xf0\x9f\x98\x80.bmp";
  struct stat status;
  ASSERT_EQ(::stat(written.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u);
}

struct FailureCase {
  const char* name;
  std::string target;  // under the test's folder
  int number;
  const char16_t* description;
};

TEST(SavePictureTest, AFailedSaveNamesTheReasonAndLeavesNothingBehind) {
  const FailureCase cases[] = {
      {"missing folder", "no such folder/tmpPic.bmp", errors::kPathNotFound.number, u"Path not found"},
      {"a file as folder", "file/tmpPic.bmp", errors::kPathNotFound.number, u"Path not found"},
      {"target is a folder", "tmpPic.bmp", errors::kPathFileAccess.number, u"Path/File access error"},
      {"a NUL in the name", std::string("file\0.bmp", 9), errors::kPathFileAccess.number, u"Path/File access error"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "file", {'x'});
    fs::create_directory(dir / "tmpPic.bmp");
    WriteFile(dir / "tmpPic.bmp" / "inside", {'y'});
    const std::set<std::string> before = NamesIn(dir.path());
    const std::string target = (dir / c.target).string();
    try {
      SavePicture(SystemFileSystem(), PatternPicture(2, 2), TextFromBytes(target));
      ADD_FAILURE() << "saved";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.description(), c.description);
      EXPECT_EQ(error.source(), kRunTimeSource);
      EXPECT_FALSE(error.detail().empty());
    }
    EXPECT_EQ(NamesIn(dir.path()), before);
    EXPECT_EQ(ReadFile(dir / "file"), std::vector<uint8_t>{'x'});
    EXPECT_EQ(NamesIn(dir / "tmpPic.bmp"), std::set<std::string>{"inside"});
  }
}

// Makes writes to files fail beyond `bytes` (as a full disk would, but with
// EFBIG), for as long as it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_;
  sighandler_t old_signal_;
};

TEST(SavePictureTest, AWriteThatFailsHalfwayLeavesTheOldFileAsItWas) {
  TempDir dir;
  const fs::path target = dir / "tmpPic.bmp";
  const std::vector<uint8_t> old_bytes = BmpFileOf(*PatternPicture(4, 4));
  WriteFile(target, old_bytes);
  try {
    FileSizeLimit limit(1000);
    SavePicture(SystemFileSystem(), PatternPicture(100, 100), TextOf(target));
    ADD_FAILURE() << "saved";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), errors::kPathFileAccess.number);
    EXPECT_EQ(error.description(), u"Path/File access error");
    EXPECT_EQ(error.detail(), "File too large");
  }
  EXPECT_EQ(ReadFile(target), old_bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"tmpPic.bmp"});
}

// The same, with the rows written ahead while the picture is drawn: the
// failure comes from the thread that writes them, and is the save's.
TEST(SavePictureTest, AWriteAheadThatFailsHalfwayLeavesTheOldFileAsItWas) {
  TempDir dir;
  const fs::path target = dir / "tmpPic.bmp";
  const std::vector<uint8_t> old_bytes = BmpFileOf(*PatternPicture(4, 4));
  WriteFile(target, old_bytes);
  try {
    FileSizeLimit limit(100000);
    Bitmap bitmap(1000, 1000);
    BmpFileAhead ahead(SystemFileSystem(), TextOf(target), 0);
    ahead.Begin(bitmap);
    ASSERT_TRUE(ahead.writing());
    for (int32_t y = 0; y < bitmap.height(); ++y) ahead.RowsFinal(y, 1);
    SavePicture(SystemFileSystem(), MakePicture(std::move(bitmap)), TextOf(target), &ahead);
    ADD_FAILURE() << "saved";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), errors::kPathFileAccess.number);
    EXPECT_EQ(error.detail(), "File too large");
  }
  EXPECT_EQ(ReadFile(target), old_bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"tmpPic.bmp"});
}

TEST(SavePictureTest, NoPictureIsAnInvalidPropertyValue) {
  TempDir dir;
  for (const Picture& picture : {Picture(), MakePicture(Bitmap(0, 0)), MakePicture(Bitmap(5, 0))}) {
    try {
      SavePicture(SystemFileSystem(), picture, TextOf(dir / "tmpPic.bmp"));
      ADD_FAILURE() << "saved";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), errors::kInvalidPropertyValue.number);
      EXPECT_EQ(error.description(), u"Invalid property value");
    }
  }
  EXPECT_TRUE(NamesIn(dir.path()).empty());
}

}  // namespace
}  // namespace pic2bmp
