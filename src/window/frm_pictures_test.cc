#include "window/frm_pictures.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/memory_file_system.h"
#include "support/scripted_dialogs.h"
#include "support/window_fixture.h"

namespace pic2bmp {
namespace {

using test::EndStatusOf;
using test::RecordingHost;
using test::ScriptedDialogs;
using test::TextOf;
using test::WindowFixture;
using test::WriteSolidBmp;

int ErrorNumberOf(const std::function<void()>& show) {
  try {
    show();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return 0;
}

TEST(CommonDialogTest, AnswersLandInFileNameAndColor) {
  ScriptedDialogs dialogs;
  CommonDialog dialog(&dialogs);
  dialogs.AnswerOpen(u"/pictures/a.png");
  dialogs.AnswerColor(0x00010203);
  dialog.ShowOpen();
  dialog.ShowColor();
  EXPECT_EQ(dialog.FileName, u"/pictures/a.png");
  EXPECT_EQ(dialog.Color, 0x00010203);
}

TEST(CommonDialogTest, ACancelRaisesOnlyWhenAskedAndKeepsTheValues) {
  ScriptedDialogs dialogs;
  CommonDialog dialog(&dialogs);
  dialog.FileName = u"kept.png";
  dialog.Color = 0x00445566;
  for (int i = 0; i < 2; ++i) {
    dialogs.AnswerOpen(std::nullopt);
    dialogs.AnswerColor(std::nullopt);
  }

  EXPECT_EQ(ErrorNumberOf([&] { dialog.ShowOpen(); }), 0);
  EXPECT_EQ(ErrorNumberOf([&] { dialog.ShowColor(); }), 0);
  dialog.CancelError = true;
  try {
    dialog.ShowOpen();
    ADD_FAILURE() << "a cancel raised nothing";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 32755);
    EXPECT_EQ(error.description(), u"Cancel was selected.");
    EXPECT_TRUE(IsCancel(error));
  }
  EXPECT_EQ(ErrorNumberOf([&] { dialog.ShowColor(); }), 32755);

  EXPECT_EQ(dialog.FileName, u"kept.png");
  EXPECT_EQ(dialog.Color, 0x00445566);
}

// With nothing to show a dialog there is no answer, and that is no cancel.
TEST(CommonDialogTest, WithoutADriverBothDialogsFail) {
  CommonDialog dialog(nullptr);
  for (bool cancel_error : {false, true}) {
    dialog.CancelError = cancel_error;
    EXPECT_EQ(ErrorNumberOf([&] { dialog.ShowOpen(); }), errors::kNoDialog.number);
    EXPECT_EQ(ErrorNumberOf([&] { dialog.ShowColor(); }), errors::kNoDialog.number);
  }
}

struct StartCase {
  const char16_t* arguments;
  Colour swatch;
};

class WindowStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(WindowStartTest, OpensWithEmptyPathsAndTheSwatchColour) {
  RecordingHost host;
  test::MemoryFileSystem files;
  FrmPictures form(host, files, GetParam().arguments);
  EXPECT_EQ(EndStatusOf([&] { form.RaiseLoad(); }), std::nullopt);
  EXPECT_EQ(form.lblPNG.Caption(), u"");
  EXPECT_EQ(form.lblJPG.Caption(), u"");
  EXPECT_EQ(form.lblPNG.Tag(), u"");
  EXPECT_EQ(form.Picture2.BackColor(), GetParam().swatch);
  EXPECT_FALSE(form.unloaded());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowStartTest,
                         ::testing::Values(StartCase{u"/back &H000000FF&", 255},
                                           // Not empty, so not the built-in line: nothing to convert.
                                           StartCase{u" ", kBlack},
                                           // No valid swatch colour: the colour stays black.
                                           StartCase{u"/back &H01000000&", kBlack}));

TEST(BackColorTest, RefusesAValueThatIsNoColour) {
  RecordingHost host;
  test::MemoryFileSystem files;
  FrmPictures form(host, files, u" ");
  form.Picture2.SetBackColor(0x00123456);
  for (Colour bad : {0x01000000, -1}) {
    try {
      form.Picture2.SetBackColor(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), 380);
    }
    EXPECT_EQ(form.Picture2.BackColor(), 0x00123456);
  }
}

using LoadButtonsTest = WindowFixture;

TEST_F(LoadButtonsTest, LoadPngRendersAtOwnSizeIntoBothPictures) {
  // The rendering route reads any format it knows, whatever the name says.
  WriteSolidBmp(dir_ / "logo.png", 3, 2, 0x00336699);
  form_.lblPNG.SetCaption(TextOf(dir_ / "logo.png"));
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[0]); }), std::nullopt);
  ASSERT_TRUE(form_.Picture1.GetPicture());
  EXPECT_EQ(form_.Picture1.GetPicture()->width(), 3);
  EXPECT_EQ(form_.Picture1.GetPicture()->height(), 2);
  EXPECT_EQ(form_.Image1.GetPicture(), form_.Picture1.GetPicture());
}

TEST_F(LoadButtonsTest, LoadJpgLoadsIntoPicture1AndLeavesThePreview) {
  WriteSolidBmp(dir_ / "photo.bmp", 2, 2, 0x000000FF);
  const Picture preview = MakePicture(Bitmap(1, 1));
  form_.Image1.SetPicture(preview);
  form_.lblJPG.SetCaption(TextOf(dir_ / "photo.bmp"));
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[1]); }), std::nullopt);
  ASSERT_TRUE(form_.Picture1.GetPicture());
  EXPECT_EQ(form_.Picture1.GetPicture()->width(), 2);
  EXPECT_EQ(form_.Image1.GetPicture(), preview);
}

// The box shows the description as it always has; the JPG button's error
// carries the path apart, for the line on standard error.
TEST_F(LoadButtonsTest, AFailedLoadIsReportedWithItsPathAndEndsTheProgram) {
  const Text png = TextOf(dir_ / "missing.png");
  form_.lblPNG.SetCaption(png);
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[0]); }), 1);
  const Text jpg = TextOf(dir_ / "missing.jpg");
  form_.lblJPG.SetCaption(jpg);
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[1]); }), 1);
  ASSERT_EQ(host_.reported.size(), 2u);
  EXPECT_EQ(host_.reported[0].number(), 999);
  EXPECT_EQ(host_.reported[0].description(), u"Error loading picture " + png);
  EXPECT_EQ(host_.reported[1].number(), 53);
  EXPECT_EQ(host_.reported[1].description(), u"File not found");
  EXPECT_EQ(host_.reported[1].file(), jpg);
}

struct RouteCase {
  const char* name;
  bool rendered;
};

class ImageControlRouteTest : public WindowFixture, public ::testing::WithParamInterface<RouteCase> {};

// The third load button picks its route by the last three letters of the
// name alone, then closes the window, which ends the program.
TEST_P(ImageControlRouteTest, RoutesByTheLastThreeLettersThenEnds) {
  WriteSolidBmp(dir_ / GetParam().name, 2, 2, 0x0000FF00);
  form_.lblJPG.SetCaption(TextOf(dir_ / GetParam().name));

  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[2]); }), 0);
  EXPECT_TRUE(form_.unloaded());
  EXPECT_TRUE(host_.reported.empty());
  const Picture& shown = form_.Image1.GetPicture();
  ASSERT_TRUE(shown);
  if (GetParam().rendered) {
    // Picture1 takes Image1's outer size; the rendering fills its inside.
    EXPECT_EQ(form_.Picture1.Width(), 1500);
    EXPECT_EQ(form_.Picture1.Height(), 1635);
    EXPECT_EQ(shown->width(), 98);
    EXPECT_EQ(shown->height(), 107);
    EXPECT_EQ(form_.Picture1.GetPicture(), shown);
  } else {
    EXPECT_EQ(shown->width(), 2);
    EXPECT_EQ(shown->height(), 2);
    EXPECT_EQ(form_.Picture1.Width(), 1365);
    EXPECT_FALSE(form_.Picture1.GetPicture());
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ImageControlRouteTest,
                         ::testing::Values(RouteCase{"logo.png", true}, RouteCase{"LOGO.PNG", true},
                                           RouteCase{"logopng", true}, RouteCase{"logo.png ", false},
                                           RouteCase{"logo.jpeg", false}));

TEST_F(LoadButtonsTest, ImageControlWithNoNameClearsThePreviewAndEnds) {
  form_.Image1.SetPicture(MakePicture(Bitmap(1, 1)));
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[2]); }), 0);
  EXPECT_FALSE(form_.Image1.GetPicture());
  EXPECT_TRUE(form_.unloaded());
}

TEST_F(LoadButtonsTest, ImageControlFailureEndsBeforeTheWindowCloses) {
  form_.lblJPG.SetCaption(TextOf(dir_ / "missing.jpg"));
  EXPECT_EQ(EndStatusOf([&] { form_.RaiseClick(form_.Command1[2]); }), 1);
  EXPECT_FALSE(form_.unloaded());
  ASSERT_EQ(host_.reported.size(), 1u);
  EXPECT_EQ(host_.reported[0].number(), 53);
}

}  // namespace
}  // namespace pic2bmp
