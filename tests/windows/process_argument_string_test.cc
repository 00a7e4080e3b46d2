#include <gtest/gtest.h>

#include "run_process.h"

namespace pic2bmp::test {
namespace {

// The whole road: a caller's exact line through CreateProcessW, and the
// program's own GetCommandLineW cut after its name.
TEST(ProcessArgumentStringTest, IsTheCallersLineAfterTheProgramsName) {
  const Text program = OwnFolder() + u"print_argument_string.exe";
  struct Case {
    Text command_line;
    std::string argument_string;
  };
  const Case cases[] = {
      {u"print_argument_string.exe", ""},
      {u"\"" + program + u"\"", ""},
      {u"\"" + program + u"\" /sport x /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&",
       "/sport x /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&"},
      {u"print_argument_string.exe \t /filePNG \"C:\\a b\\c.png\"  ", "/filePNG \"C:\\a b\\c.png\"  "},
      {u"x /filePNG C:\\M\u00FCll\\\U0001F600.png", "/filePNG C:\\M\xC3\xBCll\\\xF0\x9F\x98\x80.png"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = RunProcess(program, c.command_line);
    EXPECT_EQ(result.output, c.argument_string) << BytesFromText(c.command_line);
    EXPECT_EQ(result.error, "written");
    EXPECT_EQ(result.status, 7u);
  }
}

}  // namespace
}  // namespace pic2bmp::test
