#include "window/qt/qt_window_host.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>

#include "support/modal_answerer.h"
#include "support/qt_test_printers.h"
#include "window/qt/show_window.h"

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

}  // namespace
}  // namespace pic2bmp
