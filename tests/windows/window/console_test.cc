// The console program at a console: its reports read as text whatever the
// console's code page, and never a box, which would hold the program until a
// person answered what the console already shows. Started without a terminal
// a Wine program has no working console, so this test makes one for itself,
// a window on a display (its own: see CMakeLists.txt), and reads back what
// the console shows.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

using namespace std::chrono_literals;

constexpr SHORT kScreenWidth = 400;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::GetConsoleWindow()) {
      ::FreeConsole();
      ASSERT_TRUE(::AllocConsole()) << "no console could be made (is there a display?)";
    }
    // A screen of the console's own, wide enough that no line wraps; an
    // inheritable handle, so that a started program can be given it.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    screen_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetConsoleScreenBufferSize(screen_, COORD{kScreenWidth, 25}));
  }
  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
  }

  // The characters on the screen's `row`, without the blanks that fill it.
  std::wstring Row(SHORT row) const {
    std::wstring shown(kScreenWidth, L' ');
    DWORD read = 0;
    EXPECT_TRUE(::ReadConsoleOutputCharacterW(screen_, shown.data(), kScreenWidth, COORD{0, row}, &read));
    shown.resize(read);
    shown.erase(shown.find_last_not_of(L' ') + 1);
    return shown;
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

std::string Printable(const std::wstring& text) { return BytesFromText(Text(text.begin(), text.end())); }

// A console turns bytes into characters by its code page: UTF-8 under code
// page 437 shows "╨ƒ╤â╤é╤î" for "Путь".
TEST_F(ConsoleTest, AReportIsShownAsItsCharactersWhateverTheCodePage) {
  EXPECT_EQ(StreamOfHandle(screen_), ErrorStream::kTerminal);
  const UINT code_page = ::GetConsoleOutputCP();
  SHORT row = 0;
  for (const UINT page : {437u, 850u, 65001u}) {
    ASSERT_TRUE(::SetConsoleOutputCP(page));
    ASSERT_TRUE(WriteTextTo(screen_, "pic2bmp: C:\\\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C\\M\xC3\xBCll \xCE\xB1.png\n"));
    EXPECT_EQ(Row(row++), L"pic2bmp: C:\\\u041F\u0443\u0442\u044C\\M\u00FCll \u03B1.png") << "code page " << page;
  }
  ::SetConsoleOutputCP(code_page);
}

// pic2bmp.com started at the console, on a desktop, with a picture that is
// not there: the line on the console names the path as it is, and the
// program ends with no box to answer.
TEST_F(ConsoleTest, TheConsoleProgramShowsAFailedPathAsTypedAndEndsWithoutABox) {
  const TempDir folder;
  const std::filesystem::path missing = folder / L"\u041F\u0443\u0442\u044C" / L"logo.png";
  std::filesystem::path program = Pic2bmpExecutable();
  program.replace_extension(".com");
  std::wstring command_line = L"pic2bmp /filePNG " + missing.wstring() + L" /fileJPG  /back 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen_;
  startup.hStdError = screen_;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               folder.path().c_str(), &startup, &started));
  ::CloseHandle(started.hThread);
  const bool ended = ::WaitForSingleObject(started.hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(started.hProcess, 255);
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  EXPECT_TRUE(ended) << "still running after 30 seconds: a box waiting for an answer";
  EXPECT_EQ(status, 1u);
  const std::wstring expected = L"pic2bmp: error 999: Error loading picture " + missing.wstring();
  const std::wstring shown = Row(0);
  EXPECT_EQ(shown.substr(0, expected.size()), expected) << Printable(shown);
}

}  // namespace
}  // namespace pic2bmp::test
