// The writer on Windows's own file system: what the system refuses becomes
// the run-time error a caller is told, and nothing is left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "imaging/picture_writer.h"
#include "support/bmp_file.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

Picture Pixel() {
  Bitmap bitmap(1, 1);
  bitmap.row(0)[2] = 200;  // red
  return MakePicture(std::move(bitmap));
}

TEST(SavePictureTest, ABitmapWhereNoneWasTakesAnyWindowsName) {
  const TempDir folder;
  const fs::path target = folder / L"Bild \u00E4 \U0001F600.bmp";
  SavePicture(SystemFileSystem(), Pixel(), TextOf(target));
  const auto bmp = ParseBmp24(ReadFile(target));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->at(0, 0)[0], 200);
  EXPECT_EQ(NamesIn(folder.path()).size(), 1u);
}

TEST(SavePictureTest, AFailedSaveNamesTheReasonAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    fs::path target;  // in the test's folder
    int number;
    const char16_t* description;
    const char* detail;  // null: the system's own reason
  };
  const Case cases[] = {
      {"a missing folder", L"no such folder\\tmpPic.bmp", errors::kPathNotFound.number, u"Path not found", nullptr},
      {"a file as a folder", L"file\\tmpPic.bmp", errors::kPathNotFound.number, u"Path not found", nullptr},
      {"a folder as the target", L"folder", errors::kPathFileAccess.number, u"Path/File access error",
       "folder is a folder (0x00000005)"},
      {"a read-only target", L"read-only.bmp", errors::kPathFileAccess.number, u"Path/File access error",
       "read-only.bmp is read-only (0x00000005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    WriteFile(folder / "file", {'x'});
    fs::create_directory(folder / "folder");
    WriteFile(folder / "read-only.bmp", {'o', 'l', 'd'});
    ASSERT_TRUE(::SetFileAttributesW((folder / "read-only.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = NamesIn(folder.path());
    try {
      SavePicture(SystemFileSystem(), Pixel(), TextOf(folder / c.target));
      ADD_FAILURE() << "saved";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.description(), c.description);
      if (c.detail) {
        EXPECT_EQ(error.detail(), c.detail);
      } else {
        // The system's reason, with its code.
        EXPECT_TRUE(error.detail().ends_with(")")) << error.detail();
      }
    }
    EXPECT_EQ(NamesIn(folder.path()), before);
    EXPECT_EQ(ReadFile(folder / "read-only.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

}  // namespace
}  // namespace pic2bmp::test
