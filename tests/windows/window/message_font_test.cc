// The window's text is in the system's message font, whatever the system
// has. Wine's own message font is also its stock GUI font, which would tell
// nothing apart, so each test sets another for its length: Segoe UI 9 pt, as
// current Windows has it. The setting is the Wine prefix's, seen by every
// program that starts meanwhile: these tests run alone, and put it back.

#include "window/win32/view.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "window/frm_pictures.h"
#include "window_driver.h"

namespace pic2bmp::test {
namespace {

class MessageFontTest : public ::testing::Test {
 protected:
  MessageFontTest() {
    saved_.cbSize = sizeof saved_;
    EXPECT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof saved_, &saved_, 0));
    NONCLIENTMETRICSW segoe = saved_;
    std::wcsncpy(segoe.lfMessageFont.lfFaceName, L"Segoe UI", LF_FACESIZE);
    segoe.lfMessageFont.lfHeight = -12;  // 9 points at 96 dots per inch
    EXPECT_TRUE(::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof segoe, &segoe, 0));
  }
  ~MessageFontTest() override { ::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof saved_, &saved_, 0); }

  NONCLIENTMETRICSW saved_{};
  ProgramHost host_;
  FrmPictures form_{host_, SystemFileSystem(), u" "};
};

TEST_F(MessageFontTest, LabelsAndButtonsWriteInIt) {
  const Win32FormWindow window(form_);
  ASSERT_TRUE(window.handle());
  for (Control* control : form_.controls()) {
    if (control->kind() != ControlKind::kLabel && control->kind() != ControlKind::kButton) continue;
    SCOPED_TRACE(control->name());
    const LOGFONTW used = FontOf(window.HandleOf(*control));
    EXPECT_EQ(std::wstring(used.lfFaceName), L"Segoe UI");
    EXPECT_EQ(used.lfHeight, -12);
  }
}

TEST_F(MessageFontTest, AtAnotherScreenResolutionItHasTheSamePoints) {
  const Win32FormWindow window(form_);
  ASSERT_TRUE(window.handle());
  RECT suggested{0, 0, 700, 400};
  ::SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const LOGFONTW used = FontOf(window.HandleOf(form_.Command3));
  EXPECT_EQ(std::wstring(used.lfFaceName), L"Segoe UI");
  EXPECT_EQ(used.lfHeight, -18);
}

}  // namespace
}  // namespace pic2bmp::test
