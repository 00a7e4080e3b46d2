// pic2bmp.exe ended by TerminateProcess at many moments while it converts,
// as a caller's task manager or a shutdown ends it: tmpPic.bmp is the old
// bitmap or the new one, whole, and the replacement file beside it is never
// left under its own name.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/encode_bmp.h"
#include "support/rgba_image.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// pic2bmp.exe started on `line` in `folder` with no standard streams, as a
// desktop program starts it; returns its process handle.
HANDLE Start(const std::string& line, const fs::path& folder) {
  const fs::path program = Pic2bmpExecutable();
  Text command_line = TextOf(program);
  command_line.insert(0, 1, u'"');
  command_line += u"\" " + TextFromBytes(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, FALSE, 0,
                        nullptr, folder.c_str(), &startup, &started)) {
    throw std::runtime_error("cannot start " + PathBytes(program));
  }
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

void Kill(HANDLE process) {
  ::TerminateProcess(process, 255);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
}

bool IsReplacementFile(const std::string& name) { return name.rfind(".tmpPic.bmp.", 0) == 0; }

class InterruptedConversionTest : public ::testing::Test {
 protected:
  // A bitmap of 18 MB to write: long enough for kills to land while the
  // replacement file is being written.
  InterruptedConversionTest() {
    WriteFile(folder_ / "picture.bmp", EncodeBmp(TestPattern(3000, 2000)));
    line_ = JpgRouteLine(PathBytes(folder_ / "picture.bmp"));
  }

  std::set<std::string> Leftovers() const {
    std::set<std::string> names = NamesIn(folder_.path());
    names.erase("picture.bmp");
    names.erase("tmpPic.bmp");
    return names;
  }

  TempDir folder_;
  std::string line_;
};

// Ended while the replacement file is there and half written: it goes with
// the process, before any other run could sweep it away.
TEST_F(InterruptedConversionTest, AKillWhileTheReplacementFileIsWrittenLeavesNoneBehind) {
  for (int round = 0; round < 3; ++round) {
    const HANDLE process = Start(line_, folder_.path());
    bool seen = false;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!seen && std::chrono::steady_clock::now() < give_up &&
           ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      for (const std::string& name : NamesIn(folder_.path())) seen = seen || IsReplacementFile(name);
    }
    Kill(process);
    ASSERT_TRUE(seen) << "round " << round << ": the conversion ended before its replacement file was seen";
    EXPECT_EQ(Leftovers(), std::set<std::string>{}) << "round " << round;
  }
}

TEST_F(InterruptedConversionTest, KillsAtManyMomentsAndOneLaterConversionLeaveTheBitmapAndTheSourceAlone) {
  const std::vector<uint8_t> old_bitmap = EncodeBmp(TestPattern(5, 3));
  WriteFile(folder_ / "tmpPic.bmp", old_bitmap);
  ProgramOptions options;
  options.working_directory = folder_.path();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Pic2bmpExecutable(), {line_}, options).status, 0);
  const auto conversion = std::chrono::steady_clock::now() - started;
  const std::vector<uint8_t> new_bitmap = ReadFile(folder_ / "tmpPic.bmp");

  std::mt19937 random(20261225);
  std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(conversion).count());
  int left_by_kills = 0;
  for (int round = 0; round < 40; ++round) {
    if (round % 10 == 0) WriteFile(folder_ / "tmpPic.bmp", old_bitmap);
    const HANDLE process = Start(line_, folder_.path());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    Kill(process);
    const std::vector<uint8_t> bitmap = ReadFile(folder_ / "tmpPic.bmp");
    ASSERT_TRUE(bitmap == old_bitmap || bitmap == new_bitmap)
        << "round " << round << ": a torn bitmap of " << bitmap.size() << " bytes";
    left_by_kills += static_cast<int>(Leftovers().size());
  }
  // Only a kill in the instant between taking the deletion mark off and the
  // rename can leave one, which a conversion in the folder removes once it
  // has lain unwritten for some minutes.
  RecordProperty("left_by_kills", left_by_kills);
  for (const std::string& name : Leftovers()) {
    fs::last_write_time(folder_ / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_EQ(RunProgram(Pic2bmpExecutable(), {line_}, options).status, 0);
  EXPECT_EQ(NamesIn(folder_.path()), (std::set<std::string>{"picture.bmp", "tmpPic.bmp"}));
  EXPECT_EQ(ReadFile(folder_ / "tmpPic.bmp"), new_bitmap);
}

}  // namespace
}  // namespace pic2bmp::test
