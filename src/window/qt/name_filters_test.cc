#include "window/qt/name_filters.h"

#include <gtest/gtest.h>

#include "support/qt_test_printers.h"

namespace pic2bmp {
namespace {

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
