#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pic2bmp {
namespace {

TEST(ProcessArgumentStringTest, JoinsTheArgumentsAfterTheProgramName) {
  struct Case {
    std::vector<std::string> arguments;  // the program's name first
    Text expected;
  };
  const Case cases[] = {
      {{"pic2bmp"}, u""},
      {{"pic2bmp", ""}, u""},
      {{"pic2bmp", " "}, u" "},
      {{"pic2bmp", " /filePNG  a b.png /back 255 "}, u" /filePNG  a b.png /back 255 "},
      {{"pic2bmp", "/filePNG", "a.png", "/fileJPG", "", "/back", "1"}, u"/filePNG a.png /fileJPG  /back 1"},
      {{"pic2bmp", "M\xC3\xBCll \xF0\x9F\x98\x80.png"}, u"M\u00FCll \U0001F600.png"},
      {{"pic2bmp", "\xFF", "\xC3"}, u"\xDCFF \xDCC3"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const std::string& argument : c.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(ProcessArgumentString(static_cast<int>(c.arguments.size()), argv.data()), c.expected)
        << testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace pic2bmp
