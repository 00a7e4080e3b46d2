#include "conversion/conversion_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "form/window_state.h"
#include "imaging/picture_writer.h"
#include "platform/errors.h"
#include "support/bmp_file.h"
#include "support/encode_bmp.h"
#include "support/encode_jpeg.h"
#include "support/memory_file_system.h"
#include "support/pattern_bitmap.h"
#include "support/rgba_image.h"
#include "support/stored_png.h"

namespace pic2bmp {
namespace {

using test::MemoryFileSystem;
using test::Rgba;

// Half of it clear, so that the background shows.
test::RgbaImage Logo() {
  return test::MakeImage(4, 3, [](uint32_t x, uint32_t) { return x < 2 ? Rgba{10, 20, 30, 255} : Rgba{0, 0, 0, 0}; });
}

// Written without the picture libraries, so that the test runs wherever the
// program does.
std::vector<uint8_t> LogoPng() {
  const test::RgbaImage logo = Logo();
  test::PngLayout layout;
  layout.width = logo.width;
  layout.height = logo.height;
  layout.rows = logo.rgba;
  return test::StoredPng(layout);
}

// A file system whose replacement files read what they are to write at an offset
// only when they are flushed or let go of, as a writer on a thread of its
// own may read it that late. Each part is checked then against what it held
// when it was given: memory released in between holds something else by
// then, or faults.
class LateReadingFiles : public FileSystem {
 public:
  explicit LateReadingFiles(MemoryFileSystem& files) : files_(files) {}

  int parts_given() const { return parts_given_; }
  int parts_changed() const { return parts_changed_; }

  char16_t FolderSeparator() const override { return files_.FolderSeparator(); }
  std::unique_ptr<ByteSource> OpenForReading(const Text& path) override { return files_.OpenForReading(path); }
  std::unique_ptr<ReplacementFile> StartReplacing(const Text& target) override {
    return std::make_unique<LateFile>(*this, files_.StartReplacing(target));
  }
  bool WritesAtOffsets() const override { return true; }
  Text CurrentDirectory() override { return files_.CurrentDirectory(); }
  bool SetCurrentDirectory(const Text& directory) override { return files_.SetCurrentDirectory(directory); }

 private:
  class LateFile : public ReplacementFile {
   public:
    LateFile(LateReadingFiles& files, std::unique_ptr<ReplacementFile> file) : files_(files), file_(std::move(file)) {}
    ~LateFile() override { ReadParts(); }

    size_t Write(std::span<const uint8_t> bytes) override { return file_->Write(bytes); }
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
      parts_.push_back({offset, bytes, std::vector<uint8_t>(bytes.begin(), bytes.end())});
      ++files_.parts_given_;
    }
    void Flush() override {
      for (const Part& part : ReadParts()) file_->WriteAt(part.offset, part.bytes);
      file_->Flush();
    }
    void Replace() override { file_->Replace(); }

   private:
    struct Part {
      uint64_t offset;
      std::span<const uint8_t> bytes;
      std::vector<uint8_t> as_given;
    };

    std::vector<Part> ReadParts() {
      for (const Part& part : parts_) {
        if (!std::equal(part.bytes.begin(), part.bytes.end(), part.as_given.begin())) ++files_.parts_changed_;
      }
      return std::exchange(parts_, {});
    }

    LateReadingFiles& files_;
    std::unique_ptr<ReplacementFile> file_;
    std::vector<Part> parts_;
  };

  MemoryFileSystem& files_;
  int parts_given_ = 0;
  int parts_changed_ = 0;
};

// Large enough to be written ahead, in several runs before it fails.
constexpr uint32_t kLargeSide = 1024;
static_assert(size_t{kLargeSide} * kLargeSide * 3 >= 2 * kSmallestWrittenAhead);

test::RgbaImage LargePicture() {
  return test::MakeImage(kLargeSide, kLargeSide, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y), 255};
  });
}

// Whole, or with its data ending half-way down.
std::vector<uint8_t> LargePng(bool whole) {
  const test::RgbaImage picture = LargePicture();
  test::PngLayout layout;
  layout.width = picture.width;
  layout.height = picture.height;
  layout.rows = picture.rgba;
  if (!whole) layout.rows.resize(layout.rows.size() / 2);
  return test::StoredPng(layout);
}

std::vector<uint8_t> LargeJpeg(bool whole) {
  std::vector<uint8_t> jpeg = test::EncodeJpeg(LargePicture());
  if (!whole) jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

// The status the run ended the program with, or nullopt when it returned.
std::optional<int> RunStartup(WindowState& state) {
  try {
    StartupRun(state);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

struct RunCase {
  const char* name;
  char16_t separator;
  const char16_t* working_directory;
  const char16_t* argument_string;
  const char16_t* written;  // where tmpPic.bmp must appear
  Rgba background;          // what the clear half must show; the left half keeps the logo's colour
};

class StartupRunTest : public ::testing::TestWithParam<RunCase> {};

// The same run on either kind of path: the folder of the source is cut at the
// file system's own separator, and a path without one writes into the
// working directory.
TEST_P(StartupRunTest, WritesTheBitmapIntoTheSourceFolder) {
  const RunCase& c = GetParam();
  MemoryFileSystem files(c.separator);
  const std::vector<uint8_t> png = LogoPng();
  if (c.separator == u'\\') {
    for (const char16_t* folder : {u"C:", u"C:\\logos", u"C:\\work", u"D:", u"D:\\pics"}) files.AddFolder(folder);
    files.AddFile(u"C:\\logos\\home.png", png);
    files.AddFile(u"C:\\work\\logo.png", png);
    files.AddFile(u"D:\\pics\\away.bmp", test::EncodeBmp(Logo()));
  } else {
    for (const char16_t* folder : {u"/data", u"/data/backups", u"/work"}) files.AddFolder(folder);
    files.AddFile(u"/data/backups/a.png", png);
    files.AddFile(u"/work/a\\b.png", png);
  }
  ASSERT_TRUE(files.SetCurrentDirectory(c.working_directory));

  WindowState state(files, c.argument_string);
  ASSERT_EQ(RunStartup(state), exit_status::kSuccess);

  const auto bytes = files.BytesOf(c.written);
  ASSERT_TRUE(bytes) << "nothing at the target";
  const auto bitmap = test::ParseBmp24(*bytes);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->width, 4);
  EXPECT_EQ((Rgba{bitmap->at(0, 0)[0], bitmap->at(0, 0)[1], bitmap->at(0, 0)[2], 255}), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ((Rgba{bitmap->at(3, 2)[0], bitmap->at(3, 2)[1], bitmap->at(3, 2)[2], 255}), c.background);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StartupRunTest,
    ::testing::Values(
        RunCase{"WindowsPngOverWhite", u'\\', u"C:\\work", u"/sport x /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&",
                u"C:\\logos\\tmpPic.bmp", {255, 255, 255, 255}},
        RunCase{"WindowsRelativePngIntoTheWorkingDirectory", u'\\', u"C:\\work",
                u"/sport x /filePNG logo.png /fileJPG  /back 255", u"C:\\work\\tmpPic.bmp", {255, 0, 0, 255}},
        // The JPG route takes a picture as it is: the clear half keeps its own (black) colour.
        RunCase{"WindowsJpgRouteIntoItsFolder", u'\\', u"C:\\work", u"/sport x /filePNG  /fileJPG D:\\pics\\away.bmp /back 0",
                u"D:\\pics\\tmpPic.bmp", {0, 0, 0, 255}},
        RunCase{"PosixPngOverGreen", u'/', u"/work", u"/sport x /filePNG /data/backups/a.png /fileJPG  /back &H0000FF00&",
                u"/data/backups/tmpPic.bmp", {0, 255, 0, 255}},
        // On POSIX a backslash is part of a file's name, not a separator.
        RunCase{"PosixBackslashIsNoSeparator", u'/', u"/data", u"/sport x /filePNG /work/a\\b.png /fileJPG  /back 0",
                u"/work/tmpPic.bmp", {0, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error box shows the description as it always has; the line on
// standard error names the file too, which the JPG route's error carries
// apart, since its description names none.
TEST(StartupRunFailureTest, AMissingPictureEscapesAsTheImagingErrorAndWritesNothing) {
  struct Case {
    const char* name;
    const char16_t* argument_string;
    int number;
    const char16_t* description;
    const char16_t* file;
  };
  const Case cases[] = {
      {"PNG route", u"/sport x /filePNG C:\\logos\\gone.png /fileJPG  /back 0", errors::kErrorLoadingPicture.number,
       u"Error loading picture C:\\logos\\gone.png", u""},
      {"JPG route", u"/sport x /filePNG  /fileJPG C:\\logos\\gone.jpg /back 0", errors::kFileNotFound.number,
       u"File not found", u"C:\\logos\\gone.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files(u'\\');
    files.AddFolder(u"C:");
    files.AddFolder(u"C:\\logos");
    WindowState state(files, c.argument_string);
    try {
      RunStartup(state);
      ADD_FAILURE() << "the run went on";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.description(), c.description);
      EXPECT_EQ(error.file(), c.file);
    }
    EXPECT_TRUE(files.FileNames().empty());
  }
}

// A line whose keyword is missing or misspelt names a path that is no file;
// the error that escapes says so after its reason, where the box shows it
// too, and is otherwise the error it was.
TEST(StartupRunFailureTest, AMistakenLineAddsItsHintToTheErrorThatEscapes) {
  struct Case {
    const char16_t* argument_string;
    int number;
    const char16_t* file;
    const char* detail_ends;
  };
  const Case cases[] = {
      {u"/sport x /filePNG C:\\logos\\home.png", errors::kFileNotFound.number, u"/filePNG C:\\logos\\home.png",
       "; is /fileJPG missing? the keywords are /sport /filePNG /fileJPG /back, in that order and case"},
      {u"/sport x /filePNG C:\\logos\\home.png /FileJPG  /back 0", errors::kFileNotFound.number,
       u"/filePNG C:\\logos\\home.png /FileJPG",
       "; is '/FileJPG' meant as /fileJPG? the keywords are /sport /filePNG /fileJPG /back, in that order and case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BytesFromText(c.argument_string));
    MemoryFileSystem files(u'\\');
    files.AddFolder(u"C:");
    files.AddFolder(u"C:\\logos");
    files.AddFile(u"C:\\logos\\home.png", LogoPng());
    WindowState state(files, c.argument_string);
    try {
      RunStartup(state);
      ADD_FAILURE() << "the run went on";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.description(), errors::kFileNotFound.description);
      EXPECT_EQ(error.file(), c.file);
      const std::string ends = c.detail_ends;
      ASSERT_GT(error.detail().size(), ends.size()) << error.detail();
      EXPECT_EQ(error.detail().substr(error.detail().size() - ends.size()), ends);
    }
    EXPECT_EQ(files.FileNames(), (std::set<Text>{u"C:\\logos\\home.png"}));
  }
}

TEST(StartupRunFailureTest, AFailedSaveEndsWithItsOwnStatusAndKeepsTheOldBitmap) {
  MemoryFileSystem files;
  files.AddFolder(u"/data");
  files.AddFile(u"/data/a.png", LogoPng());
  files.AddFile(u"/data/tmpPic.bmp", {'o', 'l', 'd'});
  files.faults.space = 50;
  WindowState state(files, u"/sport x /filePNG /data/a.png /fileJPG  /back 0");
  EXPECT_EQ(RunStartup(state), exit_status::kSaveFailed);
  EXPECT_EQ(files.BytesOf(u"/data/tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(files.FileNames(), (std::set<Text>{u"/data/a.png", u"/data/tmpPic.bmp"}));
}

// The start-up run writes a large bitmap into its file while the picture is
// drawn, and its save completes that file.

// Both routes write a large bitmap ahead as it is drawn, and the save
// completes that file: it is the bitmap of the picture loaded.
TEST(WrittenAheadTest, TheSaveCompletesTheFileWrittenAheadForThePictureLoaded) {
  struct Case {
    const char* name;
    const char16_t* argument_string;
    const char16_t* source;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"PNG route", u"/sport x /filePNG /data/a.png /fileJPG  /back 0", u"/data/a.png", LargePng(true)},
      {"JPG route", u"/sport x /filePNG  /fileJPG /data/a.jpg /back 0", u"/data/a.jpg", LargeJpeg(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.AddFolder(u"/data");
    memory.AddFile(c.source, c.bytes);
    memory.AddFile(u"/data/tmpPic.bmp", {'o', 'l', 'd'});
    LateReadingFiles files(memory);
    WindowState state(files, c.argument_string);
    ASSERT_EQ(RunStartup(state), exit_status::kSuccess);
    EXPECT_GT(files.parts_given(), 2) << "rows were not written ahead";
    EXPECT_EQ(files.parts_changed(), 0);
    ASSERT_NE(state.Picture1.GetPicture(), nullptr);
    EXPECT_EQ(memory.BytesOf(u"/data/tmpPic.bmp"), test::BmpFileOf(*state.Picture1.GetPicture()));
    EXPECT_EQ(memory.FileNames(), (std::set<Text>{c.source, u"/data/tmpPic.bmp"}));
  }
}

// A picture that fails half-way, once rows went to the file written ahead:
// the file stops reading the bitmap before the bitmap is released, and is
// discarded, leaving the old bitmap as it was and nothing else.
TEST(WrittenAheadTest, APictureThatFailsHalfWayStopsTheFileAheadBeforeItsBitmapIsReleased) {
  struct Case {
    const char* name;
    const char16_t* argument_string;
    const char16_t* source;
    std::vector<uint8_t> bytes;
    int number;
  };
  const Case cases[] = {
      {"PNG route", u"/sport x /filePNG /data/a.png /fileJPG  /back 0", u"/data/a.png", LargePng(false),
       errors::kErrorLoadingPicture.number},
      {"JPG route", u"/sport x /filePNG  /fileJPG /data/a.jpg /back 0", u"/data/a.jpg", LargeJpeg(false),
       errors::kInvalidPicture.number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.AddFolder(u"/data");
    memory.AddFile(c.source, c.bytes);
    memory.AddFile(u"/data/tmpPic.bmp", {'o', 'l', 'd'});
    LateReadingFiles files(memory);
    WindowState state(files, c.argument_string);
    try {
      RunStartup(state);
      ADD_FAILURE() << "the run went on";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
    }
    EXPECT_GT(files.parts_given(), 2) << "rows were not written ahead";
    EXPECT_EQ(files.parts_changed(), 0) << "rows were read after the bitmap was released";
    EXPECT_EQ(memory.BytesOf(u"/data/tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(memory.FileNames(), (std::set<Text>{c.source, u"/data/tmpPic.bmp"}));
  }
}

}  // namespace
}  // namespace pic2bmp
