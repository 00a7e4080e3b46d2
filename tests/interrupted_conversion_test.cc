// Conversions killed at random moments while they work: whatever the signal
// and the moment, tmpPic.bmp is the old bitmap or the new one, whole, and
// nothing else is left in the folder once a conversion has run to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/concurrent_conversions.h"
#include "support/encode_bmp.h"
#include "support/encode_png.h"
#include "support/rgba_image.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the program on `line` in `folder`; returns its process id.
pid_t Start(const std::string& line, const fs::path& folder) {
  const std::string program = Pic2bmpExecutable().string();
  std::string argument = line;
  char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + program);
  return child;
}

TEST(InterruptedConversionTest, AKillAtAnyMomentLeavesAWholeBitmapAndNothingElse) {
  TempDir folder;
  WriteFile(folder / "picture.png", EncodePng(TestPattern(700, 700, true)));
  const std::vector<uint8_t> old_bitmap = EncodeBmp(TestPattern(5, 3));
  const std::string line = PngRouteLine((folder / "picture.png").string());

  // The new bitmap, and how long a whole conversion takes here.
  ProgramOptions options;
  options.working_directory = folder.path();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Pic2bmpExecutable(), {line}, options).status, 0);
  const auto conversion = std::chrono::steady_clock::now() - started;
  const std::vector<uint8_t> new_bitmap = ReadFile(folder / "tmpPic.bmp");
  const std::set<std::string> expected_names = {"picture.png", "tmpPic.bmp"};

  std::mt19937 random(20261224);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGKILL};
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(conversion).count());
  // The hidden replacement files SIGKILLs left, for a later conversion to remove.
  const std::regex replacement_file(R"(\.tmpPic\.bmp\.[A-Za-z0-9]{6})");
  std::set<std::string> left_over;
  int left_by_sigkill = 0;
  for (int round = 0; round < 200; ++round) {
    if (round % 20 == 0) WriteFile(folder / "tmpPic.bmp", old_bitmap);
    const int signal = signals[pick(random)];
    const pid_t child = Start(line, folder.path());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Ended by the signal, or done before it came.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "round " << round << ": status " << status;

    const std::vector<uint8_t> bitmap = ReadFile(folder / "tmpPic.bmp");
    ASSERT_TRUE(bitmap == old_bitmap || bitmap == new_bitmap) << "round " << round << ": a torn bitmap of "
                                                              << bitmap.size() << " bytes";
    std::set<std::string> names = NamesIn(folder.path());
    std::set<std::string> still_left;
    for (const std::string& name : names) {
      if (expected_names.count(name) || !std::regex_match(name, replacement_file)) continue;
      // Only SIGKILL, which cannot be caught, leaves a replacement file behind: where
      // the file system has unnamed files, only in the instant between
      // linking the finished file into the folder and renaming it over the
      // target.
      if (!left_over.count(name)) {
        EXPECT_EQ(signal, SIGKILL) << "round " << round << " left " << name;
        ++left_by_sigkill;
      }
      still_left.insert(name);
    }
    left_over = still_left;
    for (const std::string& name : left_over) names.erase(name);
    ASSERT_EQ(names, expected_names) << "round " << round << ", signal " << signal;
  }
  RecordProperty("left_by_sigkill", left_by_sigkill);

  // A conversion removes what the kills left once it has lain untouched for
  // some minutes.
  for (const std::string& name : left_over) {
    fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_EQ(RunProgram(Pic2bmpExecutable(), {line}, options).status, 0);
  EXPECT_EQ(NamesIn(folder.path()), expected_names);
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), new_bitmap);
}

// As the first process of a PID namespace (a container's), the program is
// ended by no signal's default action: an ending signal still ends it at
// once, with the status of a death by that signal, and what it was writing
// goes with it, whether its replacement file is unnamed (this file system)
// or named from the start (a FUSE mount).
TEST(InterruptedConversionTest, AnEndingSignalEndsAConversionRunningAsTheFirstProcessOfItsNamespace) {
  if (!CanRunAsFirstProcess()) GTEST_SKIP() << "unshare --pid --fork --mount-proc is not permitted here";
  TempDir scratch;
  const fs::path source = scratch / "folder";
  fs::create_directory(source);
  const FolderMirror mirror(source, scratch / "mirror");
  // 48 MB to write: the signal comes while the replacement file is open.
  WriteFile(source / "picture.png", EncodePng(MakeImage(4000, 4000, [](uint32_t x, uint32_t y) {
              return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90, 255};
            }), {.colour = PngColour::kRgb}));
  const std::vector<uint8_t> old_bitmap = EncodeBmp(TestPattern(5, 3));
  std::vector<fs::path> folders = {source};
  if (mirror.mounted()) {
    folders.push_back(scratch / "mirror");
  } else {
    RecordProperty("skipped", "the FUSE mount, bindfs being missing or FUSE not permitted");
  }
  for (const fs::path& folder : folders) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(folder.filename().string() + ", signal " + std::to_string(signal));
      WriteFile(source / "tmpPic.bmp", old_bitmap);
      BackgroundConversion conversion(PngRouteLine((folder / "picture.png").string()), folder, true);
      ASSERT_TRUE(conversion.WaitForReplacementFile(folder)) << "it ended before it wrote";
      // Held still, so that it cannot finish before the signal lands.
      conversion.Signal(SIGSTOP);
      conversion.Signal(signal);
      conversion.Signal(SIGCONT);
      // Its status and the old bitmap tell that it ended at the signal,
      // without a clock.
      const ProgramResult result = conversion.Wait();
      EXPECT_EQ(result.status, 128 + signal) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(ReadFile(source / "tmpPic.bmp") == old_bitmap) << "the conversion went on to the end";
      EXPECT_EQ(NamesIn(source), (std::set<std::string>{"picture.png", "tmpPic.bmp"}));
    }
  }
}

}  // namespace
}  // namespace pic2bmp::test
