#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "imaging/picture_writer.h"
#include "support/memory_file_system.h"
#include "support/pattern_bitmap.h"

namespace pic2bmp {
namespace {

using test::BmpFileOf;
using test::PatternPicture;


// The same writer over a file system whose faults the test chooses: every
// way a write can fail, on every machine, and what each leaves behind.
struct FaultCase {
  const char* name;
  std::function<void(test::MemoryFileSystem&)> inject;
  int number;  // 0: the save succeeds
  std::string detail;
};

TEST(SavePictureTest, EachFaultOfTheFileSystemLeavesTheOldFileWholeAndNothingBehind) {
  const Picture picture = PatternPicture(30, 20);
  const std::vector<uint8_t> new_bytes = BmpFileOf(*picture);
  const std::vector<uint8_t> old_bytes = BmpFileOf(*PatternPicture(2, 2));
  const FaultCase cases[] = {
      {"no fault", [](auto&) {}, 0, ""},
      {"short writes are resumed", [](auto& files) { files.faults.longest_write = 7; }, 0, ""},
      {"disk full before the first byte", [](auto& files) { files.faults.space = 0; }, errors::kDiskFull.number,
       "No space left on device"},
      {"disk full halfway", [](auto& files) { files.faults.space = 1000; }, errors::kDiskFull.number,
       "No space left on device"},
      {"permission denied on the replacement file",
       [](auto& files) { files.faults.create = FileFailure::kAccessDenied; }, errors::kPathFileAccess.number,
       "access denied"},
      {"the old file is read-only",
       [&](auto& files) { files.AddFile(u"/out/tmpPic.bmp", old_bytes, /*read_only=*/true); },
       errors::kPathFileAccess.number, "Permission denied"},
      {"the flush fails", [](auto& files) { files.faults.flush_fails = true; }, errors::kPathFileAccess.number,
       "Input/output error"},
      {"the rename fails", [](auto& files) { files.faults.rename_fails = true; }, errors::kPathFileAccess.number,
       "Permission denied"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem files;
    files.AddFolder(u"/out");
    files.AddFile(u"/out/tmpPic.bmp", old_bytes);
    c.inject(files);
    try {
      SavePicture(files, picture, u"/out/tmpPic.bmp");
      EXPECT_EQ(c.number, 0) << "saved";
      EXPECT_EQ(files.BytesOf(u"/out/tmpPic.bmp"), new_bytes);
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.detail(), c.detail);
      EXPECT_EQ(files.BytesOf(u"/out/tmpPic.bmp"), old_bytes);
    }
    EXPECT_EQ(files.FileNames(), std::set<Text>{u"/out/tmpPic.bmp"});
  }
}

TEST(SavePictureTest, AMissingFolderIsPathNotFound) {
  test::MemoryFileSystem files;
  try {
    SavePicture(files, PatternPicture(2, 2), u"/nowhere/tmpPic.bmp");
    ADD_FAILURE() << "saved";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), errors::kPathNotFound.number);
    EXPECT_EQ(error.description(), u"Path not found");
  }
  EXPECT_TRUE(files.FileNames().empty());
}

}  // namespace
}  // namespace pic2bmp
