#include "window/qt/view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "support/qt_test_printers.h"
#include "window/frm_pictures.h"

namespace pic2bmp {
namespace {

// A picture whose pixel (x, y) is colour(x, y), a COLORREF.
template <typename ColourAt>
Picture MakeTestPicture(int32_t width, int32_t height, ColourAt colour) {
  Bitmap bitmap(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* bgr = bitmap.row(y);
    for (int32_t x = 0; x < width; ++x, bgr += 3) {
      const Rgb rgb = RgbOf(colour(x, y));
      bgr[0] = rgb.b;
      bgr[1] = rgb.g;
      bgr[2] = rgb.r;
    }
  }
  return MakePicture(std::move(bitmap));
}

QColor ColorAt(QWidget* widget, int x, int y) { return QColor(widget->grab().toImage().pixel(x, y)); }

QColor Rgb(Colour colour) {
  const pic2bmp::Rgb rgb = RgbOf(colour);
  return QColor(rgb.r, rgb.g, rgb.b);
}

// A window started with nothing to convert, as the program shows it.
class FormWindowTest : public ::testing::Test {
 protected:
  explicit FormWindowTest(const char16_t* arguments = u" ") : form_(host_, SystemFileSystem(), arguments) { form_.RaiseLoad(); }

  ProgramHost host_;
  FrmPictures form_;
  FormWindow window_{form_};
};

TEST_F(FormWindowTest, TheWindowIsForm1WithA443By217ClientArea) {
  EXPECT_EQ(window_.windowTitle(), "Form1");
  EXPECT_EQ(window_.size(), QSize(443, 217));
}

TEST_F(FormWindowTest, EveryControlSitsAtItsPlaceInPixels) {
  struct Expected {
    const Control& control;
    QRect pixels;
  };
  const Expected table[] = {
      {form_.lblPNG, {54, 9, 385, 25}},         {form_.lblJPG, {57, 168, 382, 25}},
      {form_.lblCaption[0], {15, 168, 31, 22}}, {form_.lblCaption[1], {15, 9, 31, 22}},
      {form_.Picture1, {177, 45, 91, 109}},     {form_.Command1[0], {288, 48, 82, 31}},
      {form_.Command1[1], {288, 84, 82, 31}},   {form_.Command1[2], {288, 126, 82, 31}},
      {form_.Command2[0], {3, 36, 46, 22}},     {form_.Command2[1], {3, 192, 46, 22}},
      {form_.Command3, {381, 126, 52, 31}},     {form_.Picture2, {387, 51, 19, 19}},
      {form_.Image1, {51, 45, 100, 109}},
  };
  ASSERT_EQ(std::size(table), form_.controls().size());
  for (const Expected& row : table) {
    EXPECT_EQ(window_.WidgetOf(row.control)->geometry(), row.pixels) << row.control.name() << row.control.index();
    EXPECT_EQ(window_.WidgetOf(row.control)->parentWidget(), &window_);
  }
}

TEST_F(FormWindowTest, ResizingTheFrameMovesNothing) {
  const QRect before = window_.WidgetOf(form_.Command3)->geometry();
  window_.resize(800, 600);
  EXPECT_EQ(window_.WidgetOf(form_.Command3)->geometry(), before);
}

// A fixed frame: a title, the system menu, the minimise and close buttons,
// no maximise button, and a size that neither a maximise nor a resize
// changes.
TEST_F(FormWindowTest, TheFrameIsFixedAtItsSize) {
  const Qt::WindowFlags flags = window_.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "the frame's buttons are chosen, not the default's";
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  window_.show();
  window_.resize(800, 600);
  EXPECT_EQ(window_.size(), QSize(443, 217)) << "resized";
  window_.showMaximized();
  EXPECT_EQ(window_.size(), QSize(443, 217)) << "maximised";
  EXPECT_EQ(window_.WidgetOf(form_.Command3)->geometry(), QRect(381, 126, 52, 31));
  window_.hide();
}

TEST_F(FormWindowTest, TheModelResizingAControlResizesItsWidget) {
  form_.Picture1.SetWidth(form_.Image1.Width());
  form_.Picture1.SetHeight(form_.Image1.Height());
  EXPECT_EQ(window_.WidgetOf(form_.Picture1)->geometry(), QRect(177, 45, 100, 109));
}

// Set as the window is made, so that the focus is there whenever the window
// is first activated, by the desktop or by a click.
TEST_F(FormWindowTest, TheFocusStartsOnTheFirstControlThatTakesIt) {
  EXPECT_EQ(window_.focusWidget(), window_.WidgetOf(form_.Command1[0]));
}

TEST_F(FormWindowTest, ButtonsTabInTheirTabIndexOrder) {
  QWidget* widget = window_.WidgetOf(form_.Command1[0]);
  const Control* order[] = {&form_.Command1[1], &form_.Command1[2], &form_.Command2[0], &form_.Command2[1],
                            &form_.Command3};
  for (const Control* next : order) {
    widget = widget->nextInFocusChain();
    EXPECT_EQ(widget, window_.WidgetOf(*next)) << next->name() << next->index();
  }
}

TEST_F(FormWindowTest, LabelsShowTheirCaptionAsPlainTextAndFollowTheModel) {
  auto* label = dynamic_cast<QLabel*>(window_.WidgetOf(form_.lblPNG));
  ASSERT_TRUE(label);
  form_.lblPNG.SetCaption(u"/pictures/<b>R&D</b>.png");
  EXPECT_EQ(label->text(), "/pictures/<b>R&D</b>.png");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(FormWindowTest, Picture1ShowsItsPictureAtItsOwnSizeFromTheTopLeftInsideABorder) {
  // Columns red, green, blue over rows of full and half strength.
  const Colour colours[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0x000080, 0x008000, 0x800000}};
  form_.Picture1.SetPicture(MakeTestPicture(3, 2, [&](int x, int y) { return colours[y][x]; }));
  QWidget* box = window_.WidgetOf(form_.Picture1);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(ColorAt(box, 1 + x, 1 + y), Rgb(colours[y][x])) << x << "," << y;
  }
  const QColor back = box->palette().color(QPalette::Button);
  EXPECT_EQ(ColorAt(box, 4, 1), back);
  EXPECT_EQ(ColorAt(box, 1, 3), back);
  EXPECT_EQ(ColorAt(box, 45, 60), back);
  EXPECT_NE(ColorAt(box, 0, 0), back) << "the border";
}

TEST_F(FormWindowTest, Picture1ClipsAPictureLargerThanTheBox) {
  form_.Picture1.SetPicture(MakeTestPicture(300, 300, [](int x, int y) { return ColourOf({uint8_t(x), uint8_t(y), 77}); }));
  QWidget* box = window_.WidgetOf(form_.Picture1);
  // Inside the border the box is 89 x 107 pixels.
  EXPECT_EQ(ColorAt(box, 89, 107), QColor(88, 106, 77));
  const QColor border = ColorAt(box, 0, 0);
  EXPECT_EQ(ColorAt(box, 90, 50), border);
  EXPECT_EQ(ColorAt(box, 50, 108), border);
}

TEST_F(FormWindowTest, Image1StretchesItsPictureToTheControl) {
  const Colour quadrants[2][2] = {{0x0000FF, 0x00FF00}, {0xFF0000, 0xFFFFFF}};
  form_.Image1.SetPicture(MakeTestPicture(2, 2, [&](int x, int y) { return quadrants[y][x]; }));
  QWidget* image = window_.WidgetOf(form_.Image1);
  // Well inside each quarter of the 100 x 109 control, away from the blend.
  EXPECT_EQ(ColorAt(image, 5, 5), Rgb(quadrants[0][0]));
  EXPECT_EQ(ColorAt(image, 94, 5), Rgb(quadrants[0][1]));
  EXPECT_EQ(ColorAt(image, 5, 103), Rgb(quadrants[1][0]));
  EXPECT_EQ(ColorAt(image, 94, 103), Rgb(quadrants[1][1]));
}

TEST_F(FormWindowTest, RemovingAPictureShowsTheBackColourAgain) {
  form_.Picture1.SetPicture(MakeTestPicture(10, 10, [](int, int) { return 0x00FFFFFF; }));
  form_.Picture1.SetPicture(nullptr);
  QWidget* box = window_.WidgetOf(form_.Picture1);
  EXPECT_EQ(ColorAt(box, 3, 3), box->palette().color(QPalette::Button)) << "the toolkit's own colour";
}

struct StartCase {
  const char* name;
  const char16_t* arguments;
  Colour swatch;
};

class FormWindowStartTest : public FormWindowTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  FormWindowStartTest() : FormWindowTest(GetParam().arguments) {}
};

TEST_P(FormWindowStartTest, ShowsEmptyPathsTheCaptionsAndTheSwatch) {
  const std::pair<const Control&, const char*> captions[] = {
      {form_.lblPNG, ""},           {form_.lblJPG, ""},           {form_.lblCaption[0], "JPG"},
      {form_.lblCaption[1], "PNG"}, {form_.Command1[0], "Load PNG"}, {form_.Command1[1], "Load JPG"},
      {form_.Command1[2], "Load JPG"}, {form_.Command2[0], "Browse"}, {form_.Command2[1], "Browse"},
      {form_.Command3, "Save"},
  };
  for (const auto& [control, caption] : captions) {
    QWidget* widget = window_.WidgetOf(control);
    const QString shown = control.kind() == ControlKind::kLabel ? dynamic_cast<QLabel&>(*widget).text()
                                                                 : dynamic_cast<QPushButton&>(*widget).text();
    EXPECT_EQ(shown, caption) << control.name() << control.index();
  }
  QWidget* swatch = window_.WidgetOf(form_.Picture2);
  EXPECT_EQ(ColorAt(swatch, 9, 9), Rgb(GetParam().swatch));
  EXPECT_EQ(ColorAt(swatch, 1, 17), Rgb(GetParam().swatch));
}

INSTANTIATE_TEST_SUITE_P(Starts, FormWindowStartTest,
                         ::testing::Values(StartCase{"RedBack", u"/back &H000000FF&", 0x000000FF},
                                           StartCase{"SingleSpace", u" ", 0}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

class FormWindowScreenshot : public FormWindowTest {
 protected:
  FormWindowScreenshot() : FormWindowTest(u"/back &H000000FF&") {}
};

// Not a check: a picture of the window for a person to look at, under the
// build folder.
TEST_F(FormWindowScreenshot, IsWrittenUnderTheBuildFolder) {
  const char* build_dir = std::getenv("PIC2BMP_BUILD_DIR");
  if (!build_dir) GTEST_SKIP() << "PIC2BMP_BUILD_DIR is not set; run through ctest";
  form_.lblPNG.SetCaption(u"/home/user/pictures/logo.png");
  const Picture bitmap = MakeTestPicture(120, 80, [](int x, int y) {
    const bool ring = std::abs((x - 60) * (x - 60) + (y - 40) * (y - 40) - 900) < 200;
    return ring ? Colour{0x00804000} : ColourOf({uint8_t(2 * x), uint8_t(3 * y), 255});
  });
  form_.Picture1.SetPicture(bitmap);
  form_.Image1.SetPicture(bitmap);
  const std::filesystem::path file = std::filesystem::path(build_dir) / "window.png";
  EXPECT_TRUE(window_.grab().save(QString::fromStdString(file.string())));
}

}  // namespace
}  // namespace pic2bmp
