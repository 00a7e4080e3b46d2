#include "window/win32/view.h"

#include <gtest/gtest.h>

namespace pic2bmp {
namespace {

TEST(FilterListOf, EachBarBecomesANulAndTheListEndsWithTwo) {
  struct Case {
    Text filter;
    Text list;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {u"PNG(*.png)|*.png", u"PNG(*.png)\0*.png\0\0"s},
      {u"ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg", u"ALL \0*.jpg;*.png;*.jpeg\0JPEG (*.jpg)\0*.jpg\0\0"s},
      // As written: a description left without its pattern stays so.
      {u"Pictures|*.bmp|Odd", u"Pictures\0*.bmp\0Odd\0\0"s},
      {u"", u""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(FilterListOf(test.filter), test.list) << "filter of " << test.filter.size() << " characters";
  }
}

}  // namespace
}  // namespace pic2bmp
