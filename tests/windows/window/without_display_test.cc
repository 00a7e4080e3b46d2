// pic2bmp.exe under Wine with no display: no window can be made, and
// nothing may wait for a person who is not there.

#include <gtest/gtest.h>

#include "run_process.h"

namespace pic2bmp::test {
namespace {

const Text kProgram = PIC2BMP_PROGRAM_TEXT;

TEST(WithoutDisplay, ALineThatNamesNoPictureSaysSoInOneLineAndEndsWithStatusThree) {
  const ProcessResult result = RunProcess(kProgram, u"pic2bmp.exe /back &H000000FF&");
  EXPECT_EQ(result.status, 3u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error,
            "pic2bmp: nothing to convert, and the window cannot be opened: the system made no window (no desktop or "
            "display)\n");
}

TEST(WithoutDisplay, AFailedConversionEndsWithItsErrorAndShowsNoBox) {
  const ProcessResult result =
      RunProcess(kProgram, u"pic2bmp.exe /filePNG Z:\\no\\such\\folder\\logo.png /fileJPG  /back 0");
  EXPECT_EQ(result.status, 1u);
  EXPECT_EQ(result.error.rfind("pic2bmp: error 999: Error loading picture Z:\\no\\such\\folder\\logo.png", 0), 0u)
      << result.error;
}

}  // namespace
}  // namespace pic2bmp::test
