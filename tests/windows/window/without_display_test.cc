// pic2bmp.exe under Wine with no display: no window can be made, and
// nothing may wait for a person who is not there.

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace pic2bmp::test {
namespace {

// Blanks after the one that ends the program's name are a line too, one that
// names no picture, not the empty line that converts the built-in sample.
TEST(WithoutDisplay, ALineThatNamesNoPictureSaysSoInOneLineAndEndsWithStatusThree) {
  for (const Text command_line : {u"pic2bmp.exe /back &H000000FF&", u"pic2bmp.exe    ", u"\"pic2bmp.exe\" \t"}) {
    const ProgramResult result = RunCommandLine(Pic2bmpExecutable(), command_line);
    EXPECT_EQ(result.status, 3) << BytesFromText(command_line);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "pic2bmp: nothing to convert, and the window cannot be opened: the system made no window (no desktop or "
              "display)\n")
        << BytesFromText(command_line);
  }
}

TEST(WithoutDisplay, AFailedConversionEndsWithItsErrorAndShowsNoBox) {
  const ProgramResult result =
      RunCommandLine(Pic2bmpExecutable(), u"pic2bmp.exe /filePNG Z:\\no\\such\\folder\\logo.png /fileJPG  /back 0");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("pic2bmp: error 999: Error loading picture Z:\\no\\such\\folder\\logo.png", 0), 0u)
      << result.err;
}

}  // namespace
}  // namespace pic2bmp::test
