// The writer on Windows's own file system: what the system refuses becomes
// the run-time error a caller is told, and nothing is left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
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

TEST(SavePictureTest, AReplacementFileTakesAnyWindowsName) {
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
  };
  const Case cases[] = {
      {"a missing folder", L"no such folder\\tmpPic.bmp", errors::kPathNotFound.number, u"Path not found"},
      {"a file as a folder", L"file\\tmpPic.bmp", errors::kPathNotFound.number, u"Path not found"},
      {"a folder as the target", L"folder", errors::kPathFileAccess.number, u"Path/File access error"},
      {"a read-only target", L"read-only.bmp", errors::kPathFileAccess.number, u"Path/File access error"},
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
      // The system's reason, with its code.
      EXPECT_TRUE(error.detail().ends_with(")")) << error.detail();
    }
    EXPECT_EQ(NamesIn(folder.path()), before);
    EXPECT_EQ(ReadFile(folder / "read-only.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

// A run ended where its replacement file could not go with it left that
// file behind; the next save in the folder deletes every such file that no
// process holds open, and nothing else.
TEST(SavePictureTest, DeletesTheReplacementFilesOfEndedRunsAndNoOtherFile) {
  const TempDir folder;
  const char* const left_behind[] = {".tmpPic.bmp.aB3xYz", ".tmpPic.bmp.000000"};
  const char* const kept[] = {
      ".tmpPic.bmp.held00",  // a live run's, held open
      ".tmpPic.bmp.abc",     // not of our names: too short, too long, other letters, another target
      ".tmpPic.bmp.abcdefg", ".tmpPic.bmp.ab-def", ".other.bmp.abcdef", "tmpPic.bmp.abcdef", "picture.png"};
  for (const char* name : left_behind) WriteFile(folder / name, {'o', 'l', 'd'});
  for (const char* name : kept) WriteFile(folder / name, {'k', 'e', 'p', 't'});
  const HANDLE held = ::CreateFileW((folder / ".tmpPic.bmp.held00").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  SavePicture(SystemFileSystem(), Pixel(), TextOf(folder / "tmpPic.bmp"));
  ::CloseHandle(held);

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert("tmpPic.bmp");
  EXPECT_EQ(NamesIn(folder.path()), expected);
  for (const char* name : kept) EXPECT_EQ(ReadFile(folder / name).size(), 4u) << name;
}

}  // namespace
}  // namespace pic2bmp::test
