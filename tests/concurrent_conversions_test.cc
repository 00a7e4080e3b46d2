// Many conversions into one folder at once, while another program reads the
// bitmap over and over: every read finds a whole bitmap of one of the
// pictures, never a mix or a part, and every conversion succeeds.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "support/bmp_file.h"
#include "support/concurrent_conversions.h"
#include "support/encode_png.h"
#include "support/rgba_image.h"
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

// The folder reached through two paths, a FUSE mount of it and the folder
// itself: a conversion's hold on its replacement file does not show through
// the other path, and a conversion through that path, whose save sweeps the
// folder of files killed conversions left, still leaves the live one's file
// alone. Both succeed, and the last to finish leaves its bitmap.
TEST(ConcurrentConversionsTest, AConversionThroughAnotherPathToTheFolderLeavesALiveOnesFileAlone) {
  TempDir scratch;
  const fs::path source = scratch / "folder";
  fs::create_directory(source);
  const fs::path mirror = scratch / "mirror";
  const FolderMirror mirrored(source, mirror);
  if (!mirrored.mounted()) GTEST_SKIP() << "bindfs is missing or FUSE is not permitted here";
  const RgbaImage large = TestPattern(2000, 2000);
  WriteFile(source / "large.png", EncodePng(large));
  WriteFile(source / "small.png", EncodePng(TestPattern(30, 20)));

  BackgroundConversion live(PngRouteLine((mirror / "large.png").string()), mirror);
  ASSERT_TRUE(live.WaitForReplacementFile(mirror));
  // Held still while the other runs, as a slow disk or a long picture holds it.
  live.Signal(SIGSTOP);
  const std::string live_file = live.ReplacementFileName();
  ASSERT_FALSE(live_file.empty()) << "no named replacement file through FUSE";
  ProgramOptions options;
  options.working_directory = source;
  const ProgramResult other = RunProgram(Pic2bmpExecutable(), {PngRouteLine((source / "small.png").string())}, options);
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(fs::exists(source / live_file)) << "swept while it was written";
  live.Signal(SIGCONT);
  const ProgramResult result = live.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  const auto bitmap = ParseBmp24(ReadFile(source / "tmpPic.bmp"));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 2000);
  EXPECT_EQ(NamesIn(source), (std::set<std::string>{"large.png", "small.png", "tmpPic.bmp"}));
}

}  // namespace
}  // namespace pic2bmp::test
