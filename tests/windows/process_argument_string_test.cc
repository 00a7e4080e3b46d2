#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

// print_argument_string.exe is built into this test's folder.
std::filesystem::path OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// The whole road: a caller's exact line through CreateProcessW, and the
// program's own GetCommandLineW cut after its name.
TEST(ProcessArgumentStringTest, IsTheCallersLineAfterTheProgramsName) {
  const std::filesystem::path program = OwnFolder() / "print_argument_string.exe";
  const Text path = TextOf(program);
  struct Case {
    Text command_line;
    std::string argument_string;
  };
  const Case cases[] = {
      {u"print_argument_string.exe", ""},
      {u"\"" + path + u"\"", ""},
      {u"\"" + path + u"\" /sport x /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&",
       "/sport x /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&"},
      {u"print_argument_string.exe \t /filePNG \"C:\\a b\\c.png\"  ", "\t /filePNG \"C:\\a b\\c.png\"  "},
      {u"print_argument_string.exe    ", "   "},
      {u"x /filePNG C:\\M\u00FCll\\\U0001F600.png", "/filePNG C:\\M\xC3\xBCll\\\xF0\x9F\x98\x80.png"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = RunCommandLine(program, c.command_line);
    EXPECT_EQ(result.out, c.argument_string) << BytesFromText(c.command_line);
    EXPECT_EQ(result.err, "written");
    EXPECT_EQ(result.status, 7);
  }
}

// A caller that writes the program's path unquoted, spaces and all, as
// CreateProcess allows: the line's tail starts after the whole path, not at
// the path's first blank.
TEST(ProcessArgumentStringTest, TakesAnUnquotedProgramPathWithBlanksWhole) {
  const TempDir dir;
  const std::filesystem::path folder = dir / "Program Files" / "pic2bmp";
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "print_argument_string.exe";
  std::filesystem::copy_file(OwnFolder() / "print_argument_string.exe", program);
  const Text path = TextOf(program);
  const Text stem = path.substr(0, path.size() - 4);
  for (const Text& name : {path, stem}) {
    const ProgramResult result = RunCommandLine(program, name + u" /sport x /back 1");
    EXPECT_EQ(result.out, "/sport x /back 1") << BytesFromText(name);
    EXPECT_EQ(result.status, 7);
  }
}

}  // namespace
}  // namespace pic2bmp::test
