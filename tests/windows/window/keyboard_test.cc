// pic2bmp.exe's window worked by the keyboard alone, from another process:
// keys go to the control with the focus, through the program's message
// loop. The keyboard's focus is the one window of the Wine desktop that is
// active, so no other window may open meanwhile: these tests run alone.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "started_program.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "window_driver.h"

namespace pic2bmp::test {
namespace {

const std::filesystem::path kProgram = Pic2bmpExecutable();

// A window as a failure message names it: its class and text.
std::string Described(HWND window) {
  if (!window) return "no window";
  return std::filesystem::path(ClassOf(window) + L" \"" + TextOf(window) + L"\"").string();
}

// The program started with nothing to convert, its window up.
class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest()
      : program_(kProgram, L"pic2bmp.exe x", folder_.path()),
        form_(WaitForWindow(program_.id(), L"Form1")),
        thread_(form_ ? ::GetWindowThreadProcessId(form_, nullptr) : 0) {}

  HWND Button(const wchar_t* caption, size_t nth = 0) const { return ChildrenOf(form_, L"Button", caption).at(nth); }
  HWND Swatch() const { return ChildrenOf(form_, L"pic2bmp.PictureBox", L"Picture2").at(0); }

  // The controls Tab goes through from the start, round to the first again.
  std::vector<HWND> TabStops() const {
    return {Button(L"Load PNG"),  Button(L"Load JPG", 0), Button(L"Load JPG", 1), Button(L"Browse", 0),
            Button(L"Browse", 1), Button(L"Save"),        Swatch(),               Button(L"Load PNG")};
  }

  // Presses Tab `times` times from the start, each once the focus has
  // moved; returns the window with the focus then.
  HWND Tab(size_t times) {
    const std::vector<HWND> stops = TabStops();
    HWND focus = WaitForFocus(thread_, stops[0]);
    for (size_t i = 1; i <= times; ++i) {
      PressKey(focus, VK_TAB);
      focus = WaitForFocus(thread_, stops[i]);
    }
    return focus;
  }

  const TempDir folder_;
  StartedProgram program_;
  const HWND form_;
  const DWORD thread_;
};

TEST_F(KeyboardTest, StartsWithTheFocusOnLoadPngAndTabGoesThroughTheButtonsAndTheSwatch) {
  ASSERT_TRUE(form_) << "no window titled Form1";
  const std::vector<HWND> stops = TabStops();
  HWND focus = WaitForFocus(thread_, stops[0]);
  EXPECT_EQ(focus, stops[0]) << "at start: " << Described(focus);
  for (size_t i = 1; i < stops.size(); ++i) {
    PressKey(focus, VK_TAB);
    focus = WaitForFocus(thread_, stops[i]);
    EXPECT_EQ(focus, stops[i]) << "Tab " << i << ": " << Described(focus) << " rather than " << Described(stops[i]);
  }
  ::PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_.Wait(60s), std::optional<DWORD>(0));
}

// Space or Enter on the swatch, once Tab has brought the focus there, opens
// the colour dialog as a click does; once it closes the focus is back on the
// swatch.
TEST_F(KeyboardTest, SpaceOrEnterOnTheSwatchOpensTheColourDialog) {
  ASSERT_TRUE(form_) << "no window titled Form1";
  const HWND swatch = Swatch();
  ASSERT_EQ(Tab(6), swatch);
  for (const WORD key : {VK_SPACE, VK_RETURN}) {
    SCOPED_TRACE(key == VK_SPACE ? "Space" : "Enter");
    PressKey(swatch, key);
    const HWND colour = WaitForWindow(program_.id(), L"Set Color for Background", 20s);
    ASSERT_TRUE(colour) << "no colour dialog titled Set Color for Background";
    ChooseColour(colour, 10, 120, 230);
    ASSERT_TRUE(WaitUntilGone(colour));
    const HWND focus = WaitForFocus(thread_, swatch);
    EXPECT_EQ(focus, swatch) << "after the dialog: " << Described(focus);
  }
  ::PostMessageW(form_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_.Wait(60s), std::optional<DWORD>(0));
}

// Esc closes the window as its close button does, whichever control has the
// focus: the program ends with status 0 and saves nothing.
class EscTest : public KeyboardTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(EscTest, ClosesTheWindowAndTheProgramEndsWithStatusZero) {
  ASSERT_TRUE(form_) << "no window titled Form1";
  const HWND focus = Tab(GetParam());
  ASSERT_EQ(focus, TabStops()[GetParam()]) << Described(focus);
  PressKey(focus, VK_ESCAPE);
  EXPECT_EQ(program_.Wait(20s), std::optional<DWORD>(0));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "tmpPic.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Focus, EscTest, ::testing::Values(0, 6), [](const ::testing::TestParamInfo<size_t>& info) {
  return info.param == 0 ? "OnLoadPng" : "OnTheSwatch";
});

}  // namespace
}  // namespace pic2bmp::test
