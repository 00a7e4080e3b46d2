#include "window/qt/view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "support/encode_png.h"
#include "support/modal_answerer.h"
#include "support/qt_test_printers.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::AnswerNextModal;

struct Shown {
  QString title, text, informative_text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* parent = nullptr;
  bool modal = false;
};

class QtWindowHostTest : public ::testing::Test {
 protected:
  // Shows what `show` shows and returns what the box held.
  Shown Answered(const std::function<void()>& show) {
    auto shown = std::make_shared<Shown>();
    AnswerNextModal([shown](QWidget& modal) {
      auto& box = dynamic_cast<QMessageBox&>(modal);
      *shown = {box.windowTitle(), box.text(), box.informativeText(), box.icon(), box.standardButtons(),
                box.parentWidget(), box.isModal()};
      box.button(QMessageBox::Ok)->click();
    });
    show();
    return *shown;
  }

  QWidget window_;
  QtWindowHost host_{&window_};
};

TEST_F(QtWindowHostTest, AMessageIsAModalBoxOverTheWindowWithItsExactTextsAndOneOkButton) {
  const struct {
    MessageIcon icon;
    QMessageBox::Icon shown;
  } icons[] = {{MessageIcon::kInformation, QMessageBox::Information}, {MessageIcon::kCritical, QMessageBox::Critical}};
  for (const auto& icon : icons) {
    const Shown shown = Answered([&] {
      host_.ShowMessage(u"That image format is not yet supported.  Use .JPG, BMP or GIF files only",
                        u"Format Not Supported", icon.icon);
    });
    EXPECT_EQ(shown.title, "Format Not Supported");
    EXPECT_EQ(shown.text, "That image format is not yet supported.  Use .JPG, BMP or GIF files only");
    EXPECT_EQ(shown.icon, icon.shown);
    EXPECT_EQ(shown.buttons, QMessageBox::Ok);
    EXPECT_EQ(shown.parent, &window_);
    EXPECT_TRUE(shown.modal);
  }
}

TEST_F(QtWindowHostTest, MessagesAreNeverReadAsMarkup) {
  const Shown shown = Answered([&] { host_.ShowMessage(u"Cannot write <b>/x/tmpPic.bmp</b>", u"Save", MessageIcon::kCritical); });
  EXPECT_EQ(shown.text, "Cannot write <b>/x/tmpPic.bmp</b>");
}

TEST_F(QtWindowHostTest, TheErrorReportHoldsNumberAndDescriptionAndTheReasonBelow) {
  const Shown shown = Answered([&] {
    host_.ReportUncaughtError(RuntimeError(errors::kErrorLoadingPicture, u"/x.png", "not a PNG file"));
  });
  EXPECT_EQ(shown.title, "pic2bmp");
  EXPECT_EQ(shown.text, "Run-time error '999':\n\nError loading picture /x.png");
  EXPECT_EQ(shown.informative_text, "not a PNG file");
  EXPECT_EQ(shown.icon, QMessageBox::Critical);
  EXPECT_EQ(shown.parent, &window_);
}

TEST(ReportErrorWithoutWindow, ShowsNothingWhereNoPersonCanSeeIt) {
  // Here the platform is offscreen: a box would wait for ever.
  bool box_opened = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box_opened = true;
      box->reject();
    }
  });
  guard.start(10);
  ReportErrorWithoutWindow(RuntimeError(errors::kErrorLoadingPicture, u"/x.png"));
  EXPECT_FALSE(box_opened);
}

FormWindow* ShownWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<FormWindow*>(widget); window && window->isVisible()) return window;
  }
  return nullptr;
}

// Clicks where a person would: on the window, at the control's middle.
void ClickOn(FormWindow& window, const Control& control) {
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.WidgetOf(control)->geometry().center());
}

QColor ColorAt(QWidget* widget, int x, int y) { return QColor(widget->grab().toImage().pixel(x, y)); }

// The program's window as main runs it, started in a scratch working folder.
class ShowWindowTest : public ::testing::Test {
 protected:
  explicit ShowWindowTest(const char16_t* arguments = u" ")
      : saved_directory_(std::filesystem::current_path()), form_(host_, SystemFileSystem(), arguments) {
    std::filesystem::current_path(dir_.path());
    form_.RaiseLoad();
  }
  ~ShowWindowTest() override { std::filesystem::current_path(saved_directory_); }

  // Runs the window and, once it is up, `person` in it; returns the exit
  // status. A window still open after a while is closed, so a test that goes
  // wrong fails rather than hangs.
  int RunWindow(const std::function<void(FormWindow&)>& person) {
    QTimer::singleShot(0, [person] {
      FormWindow* window = ShownWindow();
      ASSERT_TRUE(window);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      person(*window);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "the window was still open";
      while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
      QApplication::closeAllWindows();
    });
    watchdog.start(10000);
    return ShowFormWindow(form_, host_);
  }

  test::TempDir dir_;
  std::filesystem::path saved_directory_;
  ProgramHost host_;
  FrmPictures form_;
};

TEST_F(ShowWindowTest, AnErrorEscapingAHandlerIsReportedAndEndsTheProgram) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  const int status = RunWindow([&](FormWindow& window) {
    AnswerNextModal([&](QWidget& modal) {
      auto& box = dynamic_cast<QMessageBox&>(modal);
      title = box.windowTitle();
      text = box.text();
      icon = box.icon();
      EXPECT_EQ(box.parentWidget(), &window);
      box.button(QMessageBox::Ok)->click();
    });
    // No PNG named: Load PNG fails with 999.
    ClickOn(window, form_.Command1[0]);
  });
  EXPECT_EQ(status, exit_status::kUncaughtError);
  EXPECT_EQ(title, "pic2bmp");
  EXPECT_EQ(text, "Run-time error '999':\n\nError loading picture ");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_FALSE(ShownWindow());
}

TEST_F(ShowWindowTest, ClosingTheWindowEndsWithSuccessAndSavesNothing) {
  const int status = RunWindow([](FormWindow& window) { window.close(); });
  EXPECT_EQ(status, exit_status::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmpPic.bmp"));
}

TEST_F(ShowWindowTest, UnloadingTheWindowClosesItAndEndsTheProgram) {
  // The third load button loads lblJPG's (empty) path into Image1 and unloads.
  const int status = RunWindow([&](FormWindow& window) { ClickOn(window, form_.Command1[2]); });
  EXPECT_EQ(status, exit_status::kSuccess);
  EXPECT_TRUE(form_.unloaded());
  EXPECT_FALSE(ShownWindow());
}

TEST_F(ShowWindowTest, TheFormsDialogsAreQtsOnlyWhileTheWindowIsOpen) {
  RunWindow([](FormWindow& window) { window.close(); });
  // After the window, nothing can show a dialog.
  EXPECT_THROW(form_.CMDialog1.ShowColor(), RuntimeError);
}

// The control whose widget has the window's focus, which takes the keys
// while the window is active, as "Command1(0)"; "none".
std::string FocusedControl(FormWindow& window, FrmPictures& form) {
  for (const Control* control : form.controls()) {
    if (window.WidgetOf(*control) == window.focusWidget()) {
      return control->name() + (control->index() < 0 ? "" : "(" + std::to_string(control->index()) + ")");
    }
  }
  return "none";
}

// A key pressed and released as a person's keyboard sends it: to the window,
// which hands it to the widget with the focus.
void PressKey(FormWindow& window, Qt::Key key) { QTest::keyClick(window.windowHandle(), key); }

TEST_F(ShowWindowTest, StartsWithTheFocusOnLoadPngAndTabGoesThroughTheButtonsAndTheSwatch) {
  const int status = RunWindow([&](FormWindow& window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.focusWidget());
    EXPECT_EQ(FocusedControl(window, form_), "Command1(0)") << "at start";
    for (const char* next : {"Command1(1)", "Command1(2)", "Command2(0)", "Command2(1)", "Command3", "Picture2",
                             "Command1(0)"}) {
      PressKey(window, Qt::Key_Tab);
      EXPECT_EQ(FocusedControl(window, form_), next);
    }
    window.close();
  });
  EXPECT_EQ(status, exit_status::kSuccess);
}

TEST_F(ShowWindowTest, EscClosesTheWindowAndEndsWithSuccessWhereverTheFocusIs) {
  for (const Control* focused : {static_cast<const Control*>(&form_.Command1[0]), static_cast<const Control*>(&form_.Picture2)}) {
    SCOPED_TRACE(focused->name());
    const int status = RunWindow([&](FormWindow& window) {
      window.WidgetOf(*focused)->setFocus();
      PressKey(window, Qt::Key_Escape);
    });
    EXPECT_EQ(status, exit_status::kSuccess);
    EXPECT_FALSE(ShownWindow());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmpPic.bmp"));
}

class ShowWindowOverGreenTest : public ShowWindowTest {
 protected:
  ShowWindowOverGreenTest() : ShowWindowTest(u"/back &H0000FF00&") {}
};

TEST_F(ShowWindowOverGreenTest, ClickingTheSwatchPicksTheBackgroundInQtsColourDialog) {
  QColor opened_on;
  const int status = RunWindow([&](FormWindow& window) {
    AnswerNextModal([&](QWidget& modal) {
      auto& dialog = dynamic_cast<QColorDialog&>(modal);
      opened_on = dialog.currentColor();
      dialog.setCurrentColor(QColor(255, 255, 0));
      dialog.accept();
    });
    ClickOn(window, form_.Picture2);
    EXPECT_EQ(ColorAt(window.WidgetOf(form_.Picture2), 9, 9), QColor(255, 255, 0));
    window.close();
  });
  EXPECT_EQ(status, exit_status::kSuccess);
  EXPECT_EQ(opened_on, QColor(0, 255, 0));
  EXPECT_EQ(form_.Picture2.BackColor(), 0x0000FFFF);
}

// Space or Enter on the focused swatch opens the colour dialog as a click
// does; once it closes the focus is back on the swatch.
TEST_F(ShowWindowOverGreenTest, SpaceOrEnterOnTheSwatchPicksTheBackgroundInQtsColourDialog) {
  const struct {
    Qt::Key key;
    QColor chosen;
  } presses[] = {{Qt::Key_Space, QColor(255, 255, 0)}, {Qt::Key_Return, QColor(0, 0, 255)},
                 {Qt::Key_Enter, QColor(255, 0, 255)}};
  const int status = RunWindow([&](FormWindow& window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* swatch = window.WidgetOf(form_.Picture2);
    swatch->setFocus();
    for (const auto& press : presses) {
      SCOPED_TRACE(QKeySequence(press.key).toString().toStdString());
      bool opened = false;
      AnswerNextModal([&](QWidget& modal) {
        auto& dialog = dynamic_cast<QColorDialog&>(modal);
        opened = true;
        dialog.setCurrentColor(press.chosen);
        dialog.accept();
      });
      PressKey(window, press.key);
      EXPECT_TRUE(opened);
      EXPECT_EQ(ColorAt(swatch, 9, 9), press.chosen);
      // (The offscreen platform does not activate the window again, as a
      // desktop does once its dialog closes.)
      EXPECT_EQ(FocusedControl(window, form_), "Picture2") << "after the dialog";
    }
    window.close();
  });
  EXPECT_EQ(status, exit_status::kSuccess);
  EXPECT_EQ(form_.Picture2.BackColor(), 0x00FF00FF);
}

TEST_F(ShowWindowOverGreenTest, BrowseLoadsThePngChosenInQtsFileDialogIntoBothPreviews) {
  // Left half clear, right half opaque blue.
  const std::filesystem::path png = dir_ / "logo.png";
  test::WriteFile(png, test::EncodePng(test::MakeImage(4, 2, [](uint32_t x, uint32_t) {
                       return x < 2 ? test::Rgba{0, 0, 0, 0} : test::Rgba{0, 0, 255, 255};
                     })));
  const int status = RunWindow([&](FormWindow& window) {
    AnswerNextModal([&](QWidget& modal) {
      test::ChooseFile(dynamic_cast<QFileDialog&>(modal), QString::fromStdString(png.string()));
    });
    ClickOn(window, form_.Command2[0]);

    EXPECT_EQ(dynamic_cast<QLabel*>(window.WidgetOf(form_.lblPNG))->text(), QString::fromStdString(png.string()));
    QWidget* picture1_widget = window.WidgetOf(form_.Picture1);
    EXPECT_EQ(ColorAt(picture1_widget, 1, 1), QColor(0, 255, 0));
    EXPECT_EQ(ColorAt(picture1_widget, 4, 2), QColor(0, 0, 255));
    QWidget* image1_widget = window.WidgetOf(form_.Image1);
    EXPECT_EQ(ColorAt(image1_widget, 10, 50), QColor(0, 255, 0));
    EXPECT_EQ(ColorAt(image1_widget, 90, 50), QColor(0, 0, 255));
    window.close();
  });
  EXPECT_EQ(status, exit_status::kSuccess);
}

}  // namespace
}  // namespace pic2bmp
