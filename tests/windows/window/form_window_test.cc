// The window's native view, in this process: a window model started with
// nothing to convert, shown with the system's controls, dialogs and message
// boxes, worked as a person would.

#include "window/win32/view.h"

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/bmp_file.h"
#include "support/encode_bmp.h"
#include "support/rgba_image.h"
#include "support/temp_dir.h"
#include "test_pictures.h"
#include "window/frm_pictures.h"
#include "window_driver.h"

namespace pic2bmp::test {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);

std::wstring WideOf(const std::filesystem::path& path) { return path.wstring(); }

// The system's message font, that of its message boxes (Segoe UI 9 pt on
// current Windows), at the system's resolution.
LOGFONTW MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  EXPECT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  return metrics.lfMessageFont;
}

class FormWindowTest : public ::testing::Test {
 protected:
  FormWindowTest() : saved_directory_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
    form_.RaiseLoad();
    window_ = std::make_unique<Win32FormWindow>(form_);
    window_host_ = std::make_unique<Win32WindowHost>(window_->handle());
    dialogs_ = std::make_unique<Win32DialogDriver>(window_->handle());
    host_.set_window_host(window_host_.get());
    form_.CMDialog1.set_driver(dialogs_.get());
    ::ShowWindow(window_->handle(), SW_SHOW);
    ::UpdateWindow(window_->handle());
  }
  ~FormWindowTest() override {
    form_.CMDialog1.set_driver(nullptr);
    host_.set_window_host(nullptr);
    window_.reset();
    std::filesystem::current_path(saved_directory_);
  }

  HWND Of(const Control& control) const { return window_->HandleOf(control); }
  std::filesystem::path Png() const {
    const std::filesystem::path path = folder_.path() / "logo.png";
    if (!std::filesystem::exists(path)) WriteHalfClearPng(path);
    return path;
  }
  void LoadPng() {
    form_.lblPNG.SetCaption(std::filesystem::path(Png()).u16string());
    SendClick(Of(form_.Command1[0]));
  }

  TempDir folder_;
  ProgramHost host_;
  FrmPictures form_{host_, SystemFileSystem(), u"/back &H000000FF&"};
  std::unique_ptr<Win32FormWindow> window_;
  std::unique_ptr<Win32WindowHost> window_host_;
  std::unique_ptr<Win32DialogDriver> dialogs_;
  const DWORD process_ = ::GetCurrentProcessId();

 private:
  std::filesystem::path saved_directory_;
};

TEST_F(FormWindowTest, EveryControlIsANativeChildAtTheTablesPlaceInPixels) {
  ASSERT_TRUE(window_->handle());
  EXPECT_EQ(TextOf(window_->handle()), L"Form1");
  RECT client;
  ::GetClientRect(window_->handle(), &client);
  EXPECT_EQ(client.right, 443);   // 6645 twips at 15 a pixel
  EXPECT_EQ(client.bottom, 217);  // 3255

  struct Expected {
    const wchar_t* class_name;
    const wchar_t* text;
    size_t nth;  // among the children of that class and text, in tab order
    RECT place;  // left, top, right, bottom in the client area
  };
  // The window's table in twips, divided by 15; the path labels are empty
  // after a start that names no picture.
  const Expected table[] = {
      {L"Static", L"", 0, {54, 9, 54 + 385, 9 + 25}},         // lblPNG
      {L"Static", L"", 1, {57, 168, 57 + 382, 168 + 25}},     // lblJPG
      {L"Static", L"JPG", 0, {15, 168, 15 + 31, 168 + 22}},   // lblCaption(0)
      {L"Static", L"PNG", 0, {15, 9, 15 + 31, 9 + 22}},       // lblCaption(1)
      {L"pic2bmp.PictureBox", L"Picture1", 0, {177, 45, 177 + 91, 45 + 109}},
      {L"Button", L"Load PNG", 0, {288, 48, 288 + 82, 48 + 31}},
      {L"Button", L"Load JPG", 0, {288, 84, 288 + 82, 84 + 31}},
      {L"Button", L"Load JPG", 1, {288, 126, 288 + 82, 126 + 31}},
      {L"Button", L"Browse", 0, {3, 36, 3 + 46, 36 + 22}},
      {L"Button", L"Browse", 1, {3, 192, 3 + 46, 192 + 22}},
      {L"Button", L"Save", 0, {381, 126, 381 + 52, 126 + 31}},
      {L"pic2bmp.PictureBox", L"Picture2", 0, {387, 51, 387 + 19, 51 + 19}},
      {L"pic2bmp.Image", L"Image1", 0, {51, 45, 51 + 100, 45 + 109}},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(::testing::Message() << std::filesystem::path(expected.class_name).string() << " \""
                                    << std::filesystem::path(expected.text).string() << "\" #" << expected.nth);
    const std::vector<HWND> found = ChildrenOf(window_->handle(), expected.class_name, expected.text);
    ASSERT_GT(found.size(), expected.nth);
    RECT place;
    ::GetWindowRect(found[expected.nth], &place);
    ::MapWindowPoints(nullptr, window_->handle(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, expected.place.left);
    EXPECT_EQ(place.top, expected.place.top);
    EXPECT_EQ(place.right, expected.place.right);
    EXPECT_EQ(place.bottom, expected.place.bottom);
  }
  EXPECT_EQ(ChildrenOf(window_->handle(), L"Static").size(), 4u);
  EXPECT_EQ(ChildrenOf(window_->handle(), L"Button").size(), 6u);
}

// Moved to a monitor of another resolution, the window takes the frame the
// system suggests and lays every control out at its twips in the new
// pixels, in the message font of the same points; back at the system's
// resolution it is as it was made.
TEST_F(FormWindowTest, AtAnotherScreenResolutionEveryControlIsAtItsTwipsInThosePixels) {
  HWND window = window_->handle();
  const LOGFONTW message = MessageFont();
  HDC screen = ::GetDC(nullptr);
  const int system_dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);

  for (const int dpi : {144, 120, system_dpi}) {
    SCOPED_TRACE(::testing::Message() << dpi << " dots per inch");
    RECT frame;
    ::GetWindowRect(window, &frame);
    RECT suggested{frame.left + 5, frame.top + 7, frame.left + 5 + 700, frame.top + 7 + 400};
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    ::GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, suggested.left);
    EXPECT_EQ(frame.top, suggested.top);
    EXPECT_EQ(frame.right, suggested.right);
    EXPECT_EQ(frame.bottom, suggested.bottom);

    const double twips_per_pixel = 1440.0 / dpi;
    const auto pixels = [&](Twips twips) { return static_cast<LONG>(std::lround(twips / twips_per_pixel)); };
    for (Control* control : form_.controls()) {
      SCOPED_TRACE(control->name());
      RECT place;
      ::GetWindowRect(Of(*control), &place);
      ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
      EXPECT_EQ(place.left, pixels(control->Left()));
      EXPECT_EQ(place.top, pixels(control->Top()));
      EXPECT_EQ(place.right - place.left, pixels(control->Width()));
      EXPECT_EQ(place.bottom - place.top, pixels(control->Height()));
    }
    const LOGFONTW used = FontOf(Of(form_.Command3));
    EXPECT_EQ(used.lfHeight, ::MulDiv(message.lfHeight, dpi, system_dpi));
    EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(message.lfFaceName));
  }
}

// A fixed frame: a caption with the system menu and the minimise and close
// buttons, no maximise button and no sizing border; told to maximise, it
// keeps its size.
TEST_F(FormWindowTest, TheFrameIsFixed) {
  const HWND window = window_->handle();
  const LONG style = ::GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  RECT frame;
  ::GetWindowRect(window, &frame);
  const LRESULT edge = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(frame.right - 1, (frame.top + frame.bottom) / 2));
  EXPECT_EQ(edge, HTBORDER) << "the right edge of the frame sizes nothing";

  ::SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(::IsZoomed(window));
  RECT after;
  ::GetWindowRect(window, &after);
  EXPECT_EQ(after.right - after.left, frame.right - frame.left);
  EXPECT_EQ(after.bottom - after.top, frame.bottom - frame.top);
  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 443);
  EXPECT_EQ(client.bottom, 217);
}

TEST_F(FormWindowTest, TheSwatchShowsTheBackColourInsideItsBorder) {
  const Capture swatch(Of(form_.Picture2));
  ASSERT_EQ(swatch.width(), 17);  // 19 pixels less the border
  ASSERT_EQ(swatch.height(), 17);
  for (int y = 0; y < swatch.height(); ++y) {
    for (int x = 0; x < swatch.width(); ++x) ASSERT_EQ(swatch.at(x, y), kRed) << x << "," << y;
  }
  RECT outer, inner;
  ::GetWindowRect(Of(form_.Picture2), &outer);
  ::GetClientRect(Of(form_.Picture2), &inner);
  EXPECT_EQ(outer.right - outer.left - inner.right, 2) << "one pixel of border each side";
}

TEST_F(FormWindowTest, APngChosenInTheRealDialogIsShownAtItsSizeAndStretched) {
  const std::filesystem::path png = Png();
  const std::filesystem::path before = std::filesystem::current_path();
  WindowAnswerer answerer(process_, L"Select Image", [&](HWND dialog) { ChooseFile(dialog, WideOf(png)); });
  SendClick(Of(form_.Command2[0]));
  ASSERT_TRUE(answerer.found()) << "no dialog titled Select Image";

  EXPECT_EQ(std::filesystem::path(form_.lblPNG.Caption()), png);
  EXPECT_EQ(TextOf(Of(form_.lblPNG)), WideOf(png));
  EXPECT_EQ(std::filesystem::current_path(), before);

  // At its own size from the top left, over the red background; the box's
  // own colour beyond it.
  const Capture box(Of(form_.Picture1));
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(box.at(0, 0), kPngGreen);
  EXPECT_EQ(box.at(kPngWidth / 2 - 1, kPngHeight - 1), kPngGreen);
  EXPECT_EQ(box.at(kPngWidth / 2, 0), kRed);
  EXPECT_EQ(box.at(kPngWidth - 1, kPngHeight - 1), kRed);
  EXPECT_EQ(box.at(kPngWidth, 0), face);
  EXPECT_EQ(box.at(0, kPngHeight), face);
  EXPECT_EQ(box.at(box.width() - 1, box.height() - 1), face);

  // Stretched over all of the image control, whole pixels, no blending.
  const Capture image(Of(form_.Image1));
  ASSERT_EQ(image.width(), 100);
  ASSERT_EQ(image.height(), 109);
  for (int y : {0, 54, 108}) {
    EXPECT_EQ(image.at(0, y), kPngGreen);
    EXPECT_EQ(image.at(49, y), kPngGreen);
    EXPECT_EQ(image.at(50, y), kRed);
    EXPECT_EQ(image.at(99, y), kRed);
  }
}

TEST_F(FormWindowTest, TheColourChosenInTheRealDialogIsTheSwatchAndThePngsBackground) {
  LoadPng();
  WindowAnswerer answerer(process_, L"Set Color for Background",
                          [](HWND dialog) { ChooseColour(dialog, 10, 120, 230); });
  SendClick(Of(form_.Picture2));
  ASSERT_TRUE(answerer.found()) << "no dialog titled Set Color for Background";

  const COLORREF chosen = RGB(10, 120, 230);
  EXPECT_EQ(static_cast<COLORREF>(form_.Picture2.BackColor()), chosen);
  EXPECT_EQ(Capture(Of(form_.Picture2)).at(8, 8), chosen);
  const Capture box(Of(form_.Picture1));
  EXPECT_EQ(box.at(0, 0), kPngGreen);
  EXPECT_EQ(box.at(kPngWidth - 1, 0), chosen);
  EXPECT_EQ(Capture(Of(form_.Image1)).at(99, 0), chosen);
}

TEST_F(FormWindowTest, SaveWritesTheBitmapIntoTheWorkingDirectory) {
  LoadPng();
  SendClick(Of(form_.Command3));
  const std::optional<Bmp24> saved = ParseBmp24(ReadFile(folder_.path() / "tmpPic.bmp"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->width, kPngWidth);
  ASSERT_EQ(saved->height, kPngHeight);
  EXPECT_EQ(RGB(saved->at(0, 0)[0], saved->at(0, 0)[1], saved->at(0, 0)[2]), kPngGreen);
  EXPECT_EQ(RGB(saved->at(19, 9)[0], saved->at(19, 9)[1], saved->at(19, 9)[2]), kRed);
}

TEST_F(FormWindowTest, AnErrorThatEscapesIsReportedInABoxAndEndsWithStatusOne) {
  std::wstring report;
  // Load PNG with no PNG named: error 999.
  WindowAnswerer answerer(process_, L"pic2bmp", [&](HWND box) { report = ReadAndDismiss(box); });
  const HWND window = window_->handle();
  SendClick(Of(form_.Command1[0]));
  ASSERT_TRUE(answerer.found()) << "no error report";
  EXPECT_EQ(report.rfind(L"Run-time error '999':\n\nError loading picture", 0), 0u) << std::filesystem::path(report);
  EXPECT_EQ(window_->Run(), 1);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(FormWindowTest, AMessageIsTheSystemsBoxWithItsTitleTextAndIcon) {
  std::wstring text;
  HICON icon = nullptr;
  WindowAnswerer answerer(process_, L"Format Not Supported", [&](HWND box) {
    for (HWND child : ChildrenOf(box, L"Static")) {
      if (::GetWindowLongW(child, GWL_STYLE) & SS_ICON) {
        icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
      }
    }
    text = ReadAndDismiss(box);
  });
  window_host_->ShowMessage(u"That image format is not yet supported.  Use .JPG, BMP or GIF files only",
                            u"Format Not Supported", MessageIcon::kInformation);
  ASSERT_TRUE(answerer.found());
  EXPECT_EQ(text, L"That image format is not yet supported.  Use .JPG, BMP or GIF files only");
  EXPECT_EQ(icon, ::LoadIconW(nullptr, MAKEINTRESOURCEW(32516))) << "the information icon (IDI_INFORMATION)";
}

TEST_F(FormWindowTest, TheThirdLoadButtonShowsThePictureAndEndsWithStatusZero) {
  const std::filesystem::path bmp = folder_.path() / "photo.bmp";
  WriteFile(bmp, EncodeBmp(MakeImage(4, 4, [](uint32_t, uint32_t) { return Rgba{0, 0, 255, 255}; })));
  form_.lblJPG.SetCaption(bmp.u16string());
  PostClick(ChildrenOf(window_->handle(), L"Button", L"Load JPG").at(1));
  EXPECT_EQ(window_->Run(), 0);
  ASSERT_TRUE(form_.Image1.GetPicture());
  EXPECT_EQ(form_.Image1.GetPicture()->width(), 4);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "tmpPic.bmp"));
}

TEST_F(FormWindowTest, ClosingByTheFrameEndsWithStatusZeroAndSavesNothing) {
  LoadPng();
  const HWND window = window_->handle();
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(window_->Run(), 0);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "tmpPic.bmp"));
}

}  // namespace
}  // namespace pic2bmp::test
