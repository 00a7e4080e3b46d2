// Several pic2bmp.exe at once converting into one folder, while a reader
// reads the bitmap over and over as a Windows caller would: every read finds
// a whole bitmap of one of the pictures, never a part or a mix, and every
// conversion succeeds, retrying its move while the reader has the bitmap
// open.
#include <gtest/gtest.h>

#include "support/bmp_file.h"
#include "support/concurrent_conversions.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

constexpr int kProcesses = 6;

TEST(ConcurrentConversionsTest, EveryReadSeesAWholeBitmapAndEveryConversionSucceeds) {
  TempDir folder;
  // A caller reads the bitmap and closes it; reading without a pause would
  // keep it open all the time, and nothing could replace it.
  const ConcurrentOutcome outcome =
      ConvertConcurrently(folder.path(), {.processes = kProcesses,
                                          .rounds = 4,
                                          .timeout = std::chrono::seconds(30),
                                          .pause_between_reads = std::chrono::milliseconds(1)});

  for (int i = 0; i < kProcesses; ++i) {
    for (const ProgramResult& result : outcome.runs[i]) {
      EXPECT_FALSE(result.timed_out) << "picture " << i;
      EXPECT_EQ(result.status, 0) << "picture " << i << ": " << result.err;
    }
  }
  EXPECT_GT(outcome.reads, 0);
  EXPECT_TRUE(outcome.bad_reads.empty()) << outcome.bad_reads.size() << " of " << outcome.reads << " reads, the first "
                                         << outcome.bad_reads.front();
  // What is left is the pictures and one bitmap: no replacement file was left
  // behind.
  EXPECT_EQ(NamesIn(folder.path()).size(), size_t{kProcesses + 1});
  const auto last = ParseBmp24(ReadFile(folder / "tmpPic.bmp"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(outcome.expected.count({last->width, last->height}));
}

}  // namespace
}  // namespace pic2bmp::test
