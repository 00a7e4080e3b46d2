#include "conversion/startup_run.h"

#include <gtest/gtest.h>

#include <optional>

#include "form/window_state.h"
#include "platform/error.h"
#include "platform/run_time.h"
#include "support/bmp_file.h"
#include "support/encode_bmp.h"
#include "support/memory_file_system.h"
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

TEST(StartupRunFailureTest, AMissingPictureEscapesAsTheImagingErrorAndWritesNothing) {
  MemoryFileSystem files(u'\\');
  files.AddFolder(u"C:");
  files.AddFolder(u"C:\\logos");
  WindowState state(files, u"/sport x /filePNG C:\\logos\\gone.png /fileJPG  /back 0");
  try {
    RunStartup(state);
    ADD_FAILURE() << "the run went on";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), error_number::kImagingModule);
    EXPECT_EQ(error.description(), u"Error loading picture C:\\logos\\gone.png");
  }
  EXPECT_TRUE(files.FileNames().empty());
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

}  // namespace
}  // namespace pic2bmp
