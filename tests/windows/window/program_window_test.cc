// pic2bmp.exe itself on a display, worked from another process as a
// person's tools work it: windows found by title, controls by class and
// text, clicks and typing sent to them.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "started_program.h"
#include "support/bmp_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "test_pictures.h"
#include "window_driver.h"

namespace pic2bmp::test {
namespace {

const std::filesystem::path kProgram = Pic2bmpExecutable();

std::optional<Bmp24> ReadBmpOnceThere(const std::filesystem::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream file(path, std::ios::binary);
  return ParseBmp24(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
}

COLORREF PixelOf(const Bmp24& bmp, int x, int y) { return RGB(bmp.at(x, y)[0], bmp.at(x, y)[1], bmp.at(x, y)[2]); }

TEST(ProgramWindow, BrowseForAPngPickItsBackgroundAndSaveIt) {
  const TempDir folder;
  const std::filesystem::path png = folder.path() / "pictures" / "logo.png";
  std::filesystem::create_directories(png.parent_path());
  WriteHalfClearPng(png);
  StartedProgram program(kProgram, L"pic2bmp.exe x", folder.path());

  const HWND form = WaitForWindow(program.id(), L"Form1");
  ASSERT_TRUE(form) << "no window titled Form1";
  // The PNG row's Browse is the first: the controls come in tab order.
  const std::vector<HWND> browse = ChildrenOf(form, L"Button", L"Browse");
  ASSERT_EQ(browse.size(), 2u);
  PostClick(browse[0]);
  const HWND open = WaitForWindow(program.id(), L"Select Image");
  ASSERT_TRUE(open) << "no open-file dialog titled Select Image";
  ChooseFile(open, png.wstring());
  ASSERT_TRUE(WaitUntilGone(open));
  EXPECT_EQ(TextOf(ChildrenOf(form, L"Static").at(0)), png.wstring());

  PostClick(ChildrenOf(form, L"pic2bmp.PictureBox", L"Picture2").at(0));
  const HWND colour = WaitForWindow(program.id(), L"Set Color for Background");
  ASSERT_TRUE(colour) << "no colour dialog titled Set Color for Background";
  ChooseColour(colour, 10, 120, 230);
  ASSERT_TRUE(WaitUntilGone(colour));

  PostClick(ChildrenOf(form, L"Button", L"Save").at(0));
  // Into the working directory: the start named no picture's folder.
  const std::optional<Bmp24> saved = ReadBmpOnceThere(folder.path() / "tmpPic.bmp");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->width, kPngWidth);
  EXPECT_EQ(PixelOf(*saved, 0, 0), kPngGreen);
  EXPECT_EQ(PixelOf(*saved, kPngWidth - 1, kPngHeight - 1), RGB(10, 120, 230));

  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.Wait(60s), std::optional<DWORD>(0));
}

TEST(ProgramWindow, AConversionThatFailsShowsItsReportAndEndsOnceItIsAnswered) {
  const TempDir folder;
  StartedProgram program(kProgram, L"pic2bmp.exe /filePNG Z:\\no\\such\\folder\\logo.png /fileJPG  /back 0",
                         folder.path());
  const HWND box = WaitForWindow(program.id(), L"pic2bmp");
  ASSERT_TRUE(box) << "no error report";
  EXPECT_EQ(program.Wait(500ms), std::nullopt) << "ended before the report was answered";
  const std::wstring report = ReadAndDismiss(box);
  EXPECT_EQ(report.rfind(L"Run-time error '999':\n\nError loading picture Z:\\no\\such\\folder\\logo.png", 0), 0u)
      << std::filesystem::path(report).string();
  EXPECT_EQ(program.Wait(60s), std::optional<DWORD>(1));
}

// A caller that reads the program's standard error from a pipe has the
// report there, and is waiting for the program to end: the desktop is there,
// but no box holds the program up.
TEST(ProgramWindow, AConversionThatFailsShowsNoBoxWhenItsCallerReadsItsStandardError) {
  std::filesystem::path console_program = kProgram;
  console_program.replace_extension(".com");
  for (const std::filesystem::path& program : {kProgram, console_program}) {
    ProgramOptions options;
    options.timeout = 30s;
    const ProgramResult result = RunCommandLine(
        program, u"pic2bmp /filePNG Z:\\no\\such\\folder\\logo.png /fileJPG  /back 0", options);
    EXPECT_FALSE(result.timed_out) << program.string() << ": still running, a box waiting for an answer";
    EXPECT_EQ(result.status, 1) << program.string();
    EXPECT_EQ(result.err.rfind("pic2bmp: error 999: Error loading picture Z:\\no\\such\\folder\\logo.png", 0), 0u)
        << result.err;
  }
}

}  // namespace
}  // namespace pic2bmp::test
