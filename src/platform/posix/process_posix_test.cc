#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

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

// Who reads standard error decides whether an error's box is shown as well:
// a caller reads a pipe, a socket or a file; a person a terminal.
TEST(StreamOfDescriptorTest, TellsWhatACallerReadsFromATerminalAndTheNullDevice) {
  const test::TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int socket_ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  const int file = ::open((dir / "errors.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  const int null_device = ::open("/dev/null", O_WRONLY);
  const int terminal_master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal_master, 0);
  ASSERT_EQ(::grantpt(terminal_master), 0);
  ASSERT_EQ(::unlockpt(terminal_master), 0);
  const int terminal = ::open(::ptsname(terminal_master), O_WRONLY | O_NOCTTY);
  ASSERT_GE(terminal, 0) << "no terminal could be opened";
  int closed = ::dup(null_device);
  ::close(closed);
  struct Case {
    const char* name;
    int descriptor;
    ErrorStream stream;
  };
  const Case cases[] = {
      {"pipe", pipe_ends[1], ErrorStream::kCaptured},
      {"socket", socket_ends[1], ErrorStream::kCaptured},
      {"file", file, ErrorStream::kCaptured},
      {"terminal", terminal, ErrorStream::kTerminal},
      {"/dev/null", null_device, ErrorStream::kOther},
      {"closed", closed, ErrorStream::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamOfDescriptor(c.descriptor), c.stream) << c.name;
  }
  for (const int descriptor : {pipe_ends[0], pipe_ends[1], socket_ends[0], socket_ends[1], file, null_device,
                               terminal, terminal_master}) {
    ::close(descriptor);
  }
}

TEST(UsableProcessorsTest, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int usable = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usable, 1);
}

}  // namespace
}  // namespace pic2bmp
