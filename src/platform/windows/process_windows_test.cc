#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

std::string Printable(TextView text) { return BytesFromText(text); }

TEST(CommandLineTailTest, DropsTheProgramNameAndTheOneBlankAfterIt) {
  struct Case {
    TextView command_line;
    TextView tail;
  };
  const Case cases[] = {
      {u"", u""},
      {u"pic2bmp.exe", u""},
      {u"pic2bmp.exe ", u""},
      // Only the separator goes: blanks after it are the caller's, and a
      // line of blanks is not the empty line.
      {u"pic2bmp.exe    ", u"   "},
      {u"\"pic2bmp.exe\"\t ", u" "},
      {u"\"C:\\Program Files\\pic2bmp\\pic2bmp.exe\"", u""},
      {u"pic2bmp.exe /back 255", u"/back 255"},
      {u"C:\\bin\\pic2bmp.exe\t/back 255", u"/back 255"},
      {u"C:\\bin\\pic2bmp.exe\t \t/back 255", u" \t/back 255"},
      {u"\"C:\\Program Files\\pic2bmp.exe\" /sport x /filePNG C:\\a b.png /fileJPG  /back &H00FFFFFF&",
       u"/sport x /filePNG C:\\a b.png /fileJPG  /back &H00FFFFFF&"},
      // Nothing needs to separate a quoted name from what follows.
      {u"\"pic2bmp.exe\"/back 1", u"/back 1"},
      // A quote inside an unquoted name is part of the name.
      {u"C:\\a\"b c\"\\pic2bmp.exe x", u"c\"\\pic2bmp.exe x"},
      // An unclosed quote takes the whole line as the name.
      {u"\"C:\\pic2bmp.exe /back 1", u""},
      // The rest is kept as typed: quotes, doubled and trailing blanks, tabs.
      {u"p \"/filePNG\"  \"a.png\"\t& x  ", u"\"/filePNG\"  \"a.png\"\t& x  "},
      {u"p M\u00FCll \U0001F600.png", u"M\u00FCll \U0001F600.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineTail(c.command_line), c.tail) << Printable(c.command_line);
  }
}

// An unquoted name with blanks in it, which CreateProcess runs all the same:
// the program's own path is the name, not the line up to its first blank.
TEST(CommandLineTailTest, TakesTheProgramsOwnPathAsTheNameWhereTheLineStartsWithIt) {
  constexpr TextView kProgram = u"C:\\Program Files\\pic2bmp\\pic2bmp.exe";
  struct Case {
    TextView command_line;
    TextView tail;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\pic2bmp\\pic2bmp.exe /sport x /filePNG C:\\a b.png", u"/sport x /filePNG C:\\a b.png"},
      {u"C:\\Program Files\\pic2bmp\\pic2bmp.exe", u""},
      {u"C:\\Program Files\\pic2bmp\\pic2bmp.exe\t/back 1", u"/back 1"},
      // Windows finds the program whatever the case of its name, and with
      // the ".exe" left out.
      {u"c:\\PROGRAM FILES\\Pic2Bmp\\PIC2BMP.EXE /back 1", u"/back 1"},
      {u"C:\\Program Files\\pic2bmp\\pic2bmp /back 1", u"/back 1"},
      // The path must end where the name does: anything longer is another
      // name, cut at its first blank as before.
      {u"C:\\Program Files\\pic2bmp\\pic2bmp.exe.bak /back 1", u"Files\\pic2bmp\\pic2bmp.exe.bak /back 1"},
      {u"C:\\Program Files\\pic2bmp\\pic2bmpx /back 1", u"Files\\pic2bmp\\pic2bmpx /back 1"},
      // A quoted name and a short one are split off as ever.
      {u"\"C:\\Program Files\\pic2bmp\\pic2bmp.exe\" /back 1", u"/back 1"},
      {u"pic2bmp.exe /back 1", u"/back 1"},
      {u"C:\\PROGRA~1\\pic2bmp\\pic2bmp.exe /back 1", u"/back 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineTail(c.command_line, kProgram), c.tail) << Printable(c.command_line);
  }
}

// A handle this test opens, closed again when it goes.
class OwnHandle {
 public:
  explicit OwnHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  OwnHandle(const OwnHandle&) = delete;
  OwnHandle& operator=(const OwnHandle&) = delete;
  ~OwnHandle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

HANDLE OpenForWriting(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Who reads standard error decides whether an error's box is shown as well,
// and how the line is written. (A console is a terminal: the console test,
// which has one, shows it.)
TEST(StreamOfHandleTest, TellsAPipeAndAFileFromTheNullDeviceAndNoHandle) {
  const test::TempDir dir;
  OwnHandle pipe_reader, pipe_writer;
  ASSERT_TRUE(::CreatePipe(pipe_reader.out(), pipe_writer.out(), nullptr, 0));
  const OwnHandle file(OpenForWriting((dir / "errors.txt").c_str()));
  const OwnHandle null_device(OpenForWriting(L"NUL"));
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  ASSERT_NE(null_device.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(StreamOfHandle(pipe_writer.get()), ErrorStream::kCaptured);
  EXPECT_EQ(StreamOfHandle(file.get()), ErrorStream::kCaptured);
  EXPECT_EQ(StreamOfHandle(null_device.get()), ErrorStream::kOther);
  EXPECT_EQ(StreamOfHandle(nullptr), ErrorStream::kNone);
  EXPECT_EQ(StreamOfHandle(INVALID_HANDLE_VALUE), ErrorStream::kNone);
}

// A caller that reads the report from a pipe or a file reads UTF-8, byte for
// byte, the line feed not turned into a carriage return and line feed.
TEST(WriteTextToTest, APipeAndAFileGetTheUtf8BytesAsTheyAre) {
  const std::string line =
      "pic2bmp: error 53: File not found: C:\\\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C\\M\xC3\xBCll \xF0\x9F\x98\x80.jpg\n";
  OwnHandle pipe_reader, pipe_writer;
  ASSERT_TRUE(::CreatePipe(pipe_reader.out(), pipe_writer.out(), nullptr, 0));
  ASSERT_TRUE(WriteTextTo(pipe_writer.get(), line));
  pipe_writer.Close();
  std::string piped(line.size() + 16, '\0');
  DWORD read = 0;
  ASSERT_TRUE(::ReadFile(pipe_reader.get(), piped.data(), static_cast<DWORD>(piped.size()), &read, nullptr));
  piped.resize(read);
  EXPECT_EQ(piped, line);

  const test::TempDir dir;
  {
    const OwnHandle file(OpenForWriting((dir / "errors.txt").c_str()));
    ASSERT_TRUE(WriteTextTo(file.get(), line));
  }
  EXPECT_EQ(test::ReadFile(dir / "errors.txt"), std::vector<uint8_t>(line.begin(), line.end()));

  EXPECT_FALSE(WriteTextTo(nullptr, line));
}

}  // namespace
}  // namespace pic2bmp
