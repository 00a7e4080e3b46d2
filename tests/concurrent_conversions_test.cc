// Many conversions into one folder at once, while another program reads the
// bitmap over and over: every read finds a whole bitmap of one of the
// pictures, never a mix or a part, and every conversion succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_file.h"
#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 8;
constexpr int kRounds = 5;

// The whole of the file at `path` now, or nothing when there is none.
std::optional<std::vector<uint8_t>> ReadIfThere(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  ::close(fd);
  return bytes;
}

TEST(ConcurrentConversionsTest, EveryReadSeesAWholeBitmapAndEveryConversionSucceeds) {
  TempDir folder;
  // Opaque pictures of distinct sizes: a bitmap's size tells which it is, and
  // its pixels must then be that picture's exactly.
  BitmapsBySize expected;
  std::vector<std::string> lines;
  for (int i = 0; i < kProcesses; ++i) {
    const RgbaImage picture = TestPattern(200 + 17 * i, 150 + 11 * i);
    const fs::path path = folder / ("picture" + std::to_string(i) + ".png");
    WriteFile(path, EncodePng(picture, {.colour = PngColour::kRgb}));
    std::vector<uint8_t> rgb;
    for (size_t p = 0; p < picture.rgba.size(); p += 4) rgb.insert(rgb.end(), &picture.rgba[p], &picture.rgba[p] + 3);
    expected[{static_cast<int32_t>(picture.width), static_cast<int32_t>(picture.height)}] = rgb;
    lines.push_back(PngRouteLine(path.string(), "0"));
  }

  std::atomic<bool> converting = true;
  int reads = 0;
  std::vector<std::string> bad_reads;
  std::thread reader([&] {
    while (converting) {
      const auto bytes = ReadIfThere(folder / "tmpPic.bmp");
      if (!bytes) continue;
      ++reads;
      if (auto problem = NotOneOf(*bytes, expected)) bad_reads.push_back(*problem);
    }
  });

  std::vector<std::vector<ProgramResult>> results(kProcesses);
  std::vector<std::thread> workers;
  for (int i = 0; i < kProcesses; ++i) {
    workers.emplace_back([&, i] {
      ProgramOptions options;
      options.working_directory = folder.path();
      options.timeout = std::chrono::seconds(60);
      for (int round = 0; round < kRounds; ++round) {
        results[i].push_back(RunProgram(Pic2bmpExecutable(), {lines[i]}, options));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  converting = false;
  reader.join();

  for (int i = 0; i < kProcesses; ++i) {
    for (const ProgramResult& result : results[i]) EXPECT_EQ(result.status, 0) << "picture " << i << ": " << result.err;
  }
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(bad_reads.empty()) << bad_reads.size() << " of " << reads << " reads, the first " << bad_reads.front();
  // What is left is the pictures and one bitmap: no new file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), kProcesses + 1);
  const auto last = ParseBmp24(ReadFile(folder / "tmpPic.bmp"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(expected.count({last->width, last->height}));
}

}  // namespace
}  // namespace pic2bmp::test
