#include "support/concurrent_conversions.h"

#include <atomic>
#include <thread>

#include "support/rgba_image.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {

namespace fs = std::filesystem;

ConcurrentOutcome ConvertConcurrently(const fs::path& folder, const ConcurrentConversions& plan) {
  ConcurrentOutcome outcome;
  std::vector<std::string> lines;
  for (int i = 0; i < plan.processes; ++i) {
    const RgbaImage picture = TestPattern(200 + 17 * i, 150 + 11 * i);
    std::vector<uint8_t> rgb;
    for (size_t p = 0; p < picture.rgba.size(); p += 4) rgb.insert(rgb.end(), &picture.rgba[p], &picture.rgba[p] + 3);
    const fs::path path = folder / ("picture" + std::to_string(i) + ".png");
    WriteFile(path, StoredPng({picture.width, picture.height, 8, 2, {}, {}, rgb}));
    outcome.expected[{static_cast<int32_t>(picture.width), static_cast<int32_t>(picture.height)}] = rgb;
    lines.push_back(PngRouteLine(PathBytes(path), "0"));
  }

  std::atomic<bool> converting = true;
  std::thread reader([&] {
    for (; converting; std::this_thread::sleep_for(plan.pause_between_reads)) {
      const auto bytes = ReadIfThere(folder / "tmpPic.bmp");
      if (!bytes) continue;
      ++outcome.reads;
      if (auto problem = NotOneOf(*bytes, outcome.expected)) outcome.bad_reads.push_back(*problem);
    }
  });

  outcome.runs.resize(plan.processes);
  std::vector<std::thread> workers;
  for (int i = 0; i < plan.processes; ++i) {
    workers.emplace_back([&, i] {
      ProgramOptions options;
      options.working_directory = folder;
      options.timeout = plan.timeout;
      for (int round = 0; round < plan.rounds; ++round) {
        outcome.runs[i].push_back(RunProgram(Pic2bmpExecutable(), {lines[i]}, options));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  converting = false;
  reader.join();
  return outcome;
}

}  // namespace pic2bmp::test
