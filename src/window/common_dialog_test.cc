#include "window/common_dialog.h"

#include <gtest/gtest.h>

#include "support/scripted_dialogs.h"

namespace pic2bmp {
namespace {

using test::ScriptedDialogs;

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

}  // namespace
}  // namespace pic2bmp
