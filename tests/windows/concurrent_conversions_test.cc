// Several pic2bmp.exe at once converting into one folder, while a reader
// reads the bitmap over and over as a Windows caller would: every read finds
// a whole bitmap of one of the pictures, never a part or a mix, and every
// conversion succeeds, waiting for the reader to let go where it must.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_file.h"
#include "support/rgba_image.h"
#include "support/run_program.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 6;
constexpr int kRounds = 4;

// The whole of the file now, or nothing when there is none.
std::optional<std::vector<uint8_t>> ReadIfThere(const fs::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  ::CloseHandle(file);
  return bytes;
}

TEST(ConcurrentConversionsTest, EveryReadSeesAWholeBitmapAndEveryConversionSucceeds) {
  TempDir folder;
  // Opaque pictures of distinct sizes: a bitmap's size tells which it is,
  // and its pixels must then be that picture's exactly.
  BitmapsBySize expected;
  std::vector<std::string> lines;
  for (int i = 0; i < kProcesses; ++i) {
    const RgbaImage picture = TestPattern(200 + 17 * i, 150 + 11 * i);
    std::vector<uint8_t> rgb;
    for (size_t p = 0; p < picture.rgba.size(); p += 4) rgb.insert(rgb.end(), &picture.rgba[p], &picture.rgba[p] + 3);
    const fs::path path = folder / ("picture" + std::to_string(i) + ".png");
    WriteFile(path, StoredPng({picture.width, picture.height, 8, 2, {}, {}, rgb}));
    expected[{static_cast<int32_t>(picture.width), static_cast<int32_t>(picture.height)}] = rgb;
    lines.push_back(PngRouteLine(PathBytes(path), "0"));
  }

  std::atomic<bool> converting = true;
  int reads = 0;
  std::vector<std::string> bad_reads;
  std::thread reader([&] {
    // A caller reads the bitmap and lets it go; reading without a pause
    // would hold it open all the time, and nothing could replace it.
    for (; converting; ::Sleep(1)) {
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
      options.timeout = std::chrono::seconds(30);
      for (int round = 0; round < kRounds; ++round) {
        results[i].push_back(RunProgram(Pic2bmpExecutable(), {lines[i]}, options));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  converting = false;
  reader.join();

  for (int i = 0; i < kProcesses; ++i) {
    for (const ProgramResult& result : results[i]) {
      EXPECT_FALSE(result.timed_out) << "picture " << i;
      EXPECT_EQ(result.status, 0) << "picture " << i << ": " << result.err;
    }
  }
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(bad_reads.empty()) << bad_reads.size() << " of " << reads << " reads, the first " << bad_reads.front();
  // What is left is the pictures and one bitmap: no new file was left behind.
  EXPECT_EQ(NamesIn(folder.path()).size(), size_t{kProcesses + 1});
  const auto last = ParseBmp24(ReadFile(folder / "tmpPic.bmp"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(expected.count({last->width, last->height}));
}

}  // namespace
}  // namespace pic2bmp::test
