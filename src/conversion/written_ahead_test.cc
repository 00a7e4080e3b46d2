// The start-up run writes the bitmap into its file while the picture is
// drawn, and its save completes that file. Not on Windows, whose file system
// writes new files in order only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "conversion/startup_run.h"
#include "form/window_state.h"
#include "imaging/bmp_file_ahead.h"
#include "platform/errors.h"
#include "support/encode_jpeg.h"
#include "support/memory_file_system.h"
#include "support/pattern_bitmap.h"
#include "support/rgba_image.h"
#include "support/stored_png.h"

namespace pic2bmp {
namespace {

using test::MemoryFileSystem;
using test::Rgba;

// A file system whose new files read what they are to write at an offset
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
