// Many conversions into one folder at once, while another program reads the
// bitmap over and over: every read finds a whole bitmap of one of the
// pictures, never a mix or a part, and every conversion succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "support/bmp_file.h"
#include "support/concurrent_conversions.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 8;

TEST(ConcurrentConversionsTest, EveryReadSeesAWholeBitmapAndEveryConversionSucceeds) {
  TempDir folder;
  // A POSIX file open for reading can still be replaced, so the reader reads
  // without a pause.
  const ConcurrentOutcome outcome =
      ConvertConcurrently(folder.path(), {.processes = kProcesses, .rounds = 5, .timeout = std::chrono::seconds(60)});

  for (int i = 0; i < kProcesses; ++i) {
    for (const ProgramResult& result : outcome.runs[i]) {
      EXPECT_EQ(result.status, 0) << "picture " << i << ": " << result.err;
    }
  }
  EXPECT_GT(outcome.reads, 0);
  EXPECT_TRUE(outcome.bad_reads.empty()) << outcome.bad_reads.size() << " of " << outcome.reads << " reads, the first "
                                         << outcome.bad_reads.front();
  // What is left is the pictures and one bitmap: no replacement file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), kProcesses + 1);
  const auto last = ParseBmp24(ReadFile(folder / "tmpPic.bmp"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(outcome.expected.count({last->width, last->height}));
}

}  // namespace
}  // namespace pic2bmp::test
