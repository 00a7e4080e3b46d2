#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <system_error>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::ReadFile;
using test::TempDir;

// As std::thread fails at a limit on the user's processes.
std::thread NoThread(std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); }

// Each test runs with a thread of the writer's own and with none to be had,
// where the caller's thread writes: the file comes out the same.
class BackgroundWriterTest : public testing::TestWithParam<BackgroundWriter::ThreadStart> {};

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundWriterTest,
                         testing::Values(BackgroundWriter::StartThreadWithoutSignals, NoThread),
                         [](const testing::TestParamInfo<BackgroundWriter::ThreadStart>& info) {
                           return info.param == NoThread ? "InTheCallersThread" : "OnAThreadOfItsOwn";
                         });

// Parts come in any order and of any size: each lands at its offset.
TEST_P(BackgroundWriterTest, EachPartLandsAtItsOffset) {
  TempDir dir;
  const std::string path = (dir / "file").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> bytes(5 << 20);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  const std::span<const uint8_t> all(bytes);
  {
    BackgroundWriter writer(fd, GetParam());
    writer.Add(3 << 20, all.subspan(3 << 20));
    writer.Add(10, all.subspan(10, (3 << 20) - 10));
    writer.Add(0, all.first(10));
    EXPECT_EQ(writer.Finish(), 0);
  }
  ::close(fd);
  EXPECT_EQ(ReadFile(dir / "file"), bytes);
}

// A write that fails (here beyond a file-size limit) is reported by
// Finish(), and nothing after it is written.
TEST_P(BackgroundWriterTest, TheFirstFailureIsReportedAndEndsTheWriting) {
  TempDir dir;
  const std::string path = (dir / "file").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> bytes(4096, 7);
  rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const sighandler_t old_signal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 8192;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  int error = 0;
  {
    BackgroundWriter writer(fd, GetParam());
    writer.Add(0, bytes);
    writer.Add(1 << 20, bytes);
    writer.Add(4096, bytes);
    error = writer.Finish();
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_signal);
  ::close(fd);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFile(dir / "file"), bytes);
}

}  // namespace
}  // namespace pic2bmp
