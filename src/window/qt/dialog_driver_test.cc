#include "window/qt/view.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>

#include "support/modal_answerer.h"
#include "support/qt_test_printers.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::AnswerNextModal;
using test::TempDir;

class QtDialogDriverTest : public ::testing::Test {
 protected:
  QtDialogDriverTest() {
    for (const char* name : {"logo.png", "photo.jpg", "notes.txt"}) test::WriteFile(dir_ / name, {1});
  }

  OpenFileRequest JpgRowRequest() const {
    OpenFileRequest request;
    request.title = u"Select Image";
    request.initial_dir = TextFromBytes(dir_.path().string());
    request.flags = 4;
    request.filter = u"ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg";
    return request;
  }

  TempDir dir_;
  QWidget window_;
  QtDialogDriver driver_{&window_};
};

TEST_F(QtDialogDriverTest, OpenFileDialogShowsTheRequestAndReturnsTheChosenFile) {
  const QString chosen = QString::fromStdString((dir_ / "photo.jpg").string());
  AnswerNextModal([&](QWidget& modal) {
    auto& dialog = dynamic_cast<QFileDialog&>(modal);
    EXPECT_EQ(dialog.windowTitle(), "Select Image");
    EXPECT_EQ(dialog.parentWidget(), &window_);
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir_.path().string()));
    EXPECT_EQ(dialog.nameFilters(), QStringList({"ALL (*.jpg *.png *.jpeg)", "JPEG (*.jpg) (*.jpg)"}));
    EXPECT_EQ(dialog.selectedNameFilter(), "ALL (*.jpg *.png *.jpeg)");
    // What Qt made of the filter: the patterns the listing is filtered by.
    EXPECT_EQ(dialog.findChild<QFileSystemModel*>()->nameFilters(), QStringList({"*.jpg", "*.png", "*.jpeg"}));
    test::ChooseFile(dialog, chosen);
  });
  const std::optional<Text> result = driver_.ShowOpen(JpgRowRequest());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, TextFromBytes((dir_ / "photo.jpg").string()));
}

TEST_F(QtDialogDriverTest, FilterIndexSelectsTheFilterCountingFromOne) {
  OpenFileRequest request = JpgRowRequest();
  request.filter_index = 2;
  AnswerNextModal([](QWidget& modal) {
    auto& dialog = dynamic_cast<QFileDialog&>(modal);
    EXPECT_EQ(dialog.selectedNameFilter(), "JPEG (*.jpg) (*.jpg)");
    EXPECT_EQ(dialog.findChild<QFileSystemModel*>()->nameFilters(), QStringList({"*.jpg"}));
    dialog.reject();
  });
  driver_.ShowOpen(request);
}

TEST_F(QtDialogDriverTest, CancellingTheOpenFileDialogGivesNoFile) {
  AnswerNextModal([](QWidget& modal) { dynamic_cast<QFileDialog&>(modal).reject(); });
  EXPECT_FALSE(driver_.ShowOpen(JpgRowRequest()));
}

TEST_F(QtDialogDriverTest, ColourDialogOpensOnTheColourAndReturnsTheChosenOne) {
  ColorRequest request;
  request.title = u"Set Color for Background";
  request.color = 0x000000FF;  // red
  AnswerNextModal([](QWidget& modal) {
    auto& dialog = dynamic_cast<QColorDialog&>(modal);
    EXPECT_EQ(dialog.windowTitle(), "Set Color for Background");
    EXPECT_EQ(dialog.currentColor(), QColor(255, 0, 0));
    dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
    dialog.accept();
  });
  EXPECT_EQ(driver_.ShowColor(request), std::optional<Colour>(0x00563412));
}

TEST_F(QtDialogDriverTest, CancellingTheColourDialogGivesNoColour) {
  AnswerNextModal([](QWidget& modal) {
    auto& dialog = dynamic_cast<QColorDialog&>(modal);
    dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
    dialog.reject();
  });
  EXPECT_FALSE(driver_.ShowColor(ColorRequest{u"Set Color for Background", 0x00FF0000, 0}));
}

struct FilterCase {
  const char16_t* filter;
  QStringList name_filters;
};

TEST(NameFilters, EachDescriptionAndPatternPairBecomesOneQtFilter) {
  const FilterCase cases[] = {
      {u"PNG(*.png)|*.png", {"PNG(*.png) (*.png)"}},
      {u"ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg", {"ALL (*.jpg *.png *.jpeg)", "JPEG (*.jpg) (*.jpg)"}},
      {u"Pictures|*.bmp; *.gif ;", {"Pictures (*.bmp *.gif)"}},
      {u"", {}},
      {u"|*.png", {"(*.png)"}},
      // A description with no pattern after it, or an empty pattern list.
      {u"PNG|*.png|Other", {"PNG (*.png)"}},
      {u"None||PNG|*.png", {"PNG (*.png)"}},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(NameFiltersOf(c.filter), c.name_filters) << QString::fromUtf16(c.filter).toStdString();
  }
}

TEST(NameFilters, TheIndexCountsFromOneAndFallsBackToTheFirst) {
  const QStringList name_filters = {"A (*.a)", "B (*.b)"};
  EXPECT_EQ(SelectedNameFilter(name_filters, 0), "A (*.a)");
  EXPECT_EQ(SelectedNameFilter(name_filters, 1), "A (*.a)");
  EXPECT_EQ(SelectedNameFilter(name_filters, 2), "B (*.b)");
  EXPECT_EQ(SelectedNameFilter(name_filters, 3), "A (*.a)");
  EXPECT_EQ(SelectedNameFilter(name_filters, -1), "A (*.a)");
  EXPECT_EQ(SelectedNameFilter({}, 1), QString());
}

}  // namespace
}  // namespace pic2bmp
