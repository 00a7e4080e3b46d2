#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/concurrent_conversions.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::TempDir;
using test::TextOf;
using test::WriteFile;

void Save(FileSystem& files, const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<ReplacementFile> file = files.StartReplacing(TextOf(target));
  for (size_t done = 0; done < bytes.size();) done += file->Write(std::span(bytes).subspan(done));
  file->Flush();
  file->Replace();
}

// The names in `after` that are not in `before`.
std::set<std::string> AddedNames(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::set<std::string> added;
  for (const std::string& name : after) {
    if (!before.count(name)) added.insert(name);
  }
  return added;
}

// What a conversion killed while it writes leaves: a child that starts a
// named replacement file in `folder`, writes some of it and dies of SIGKILL.
void LeaveAReplacementFileByASigkill(const fs::path& folder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FileSystem> files = MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart);
    std::unique_ptr<ReplacementFile> file = files->StartReplacing(TextOf(folder / "tmpPic.bmp"));
    const uint8_t some[] = {'B', 'M'};
    file->Write(some);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ReplacementFileNameTest, OnlyTheExactPatternIsOurs) {
  for (const char* name : {".tmpPic.bmp.Ab3dE9", ".tmpPic.bmp.zzzzzz", ".tmpPic.bmp.000000"}) {
    EXPECT_TRUE(IsReplacementFileName(name, "tmpPic.bmp")) << name;
  }
  for (const std::string& name : std::vector<std::string>{"tmpPic.bmp.Ab3dE9", ".tmpPic.bmp.Ab3dE", ".tmpPic.bmp.Ab3dE90", ".tmpPic.bmp.Ab-dE9",
                                  ".tmpPic.bmpXAb3dE9", ".tmpPic.bmp..b3dE9", ".tmpPic.BMP.Ab3dE9", ".other.bmp.Ab3dE9",
                                  std::string(".tmpPic.bmp.Ab\0dE9", 18)}) {
    EXPECT_FALSE(IsReplacementFileName(name, "tmpPic.bmp")) << name;
  }
  EXPECT_TRUE(IsReplacementFileName(ReplacementFileName("", "tmpPic.bmp"), "tmpPic.bmp"));
}

class ReplacementFileNamingTest : public testing::TestWithParam<ReplacementFileNaming> {};

INSTANTIATE_TEST_SUITE_P(BothWays, ReplacementFileNamingTest,
                         testing::Values(ReplacementFileNaming::kUnnamedWherePossible, ReplacementFileNaming::kNamedFromTheStart),
                         [](const testing::TestParamInfo<ReplacementFileNaming>& info) {
                           return info.param == ReplacementFileNaming::kNamedFromTheStart ? "Named" : "UnnamedWherePossible";
                         });

// Sets the modification time of `path` an hour back, as of a file nobody
// has touched since.
void Untouched(const fs::path& path) {
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The name of the one replacement file in `folder`.
std::string OnlyReplacementFileIn(const fs::path& folder) {
  std::string found;
  for (const std::string& name : NamesIn(folder)) {
    if (IsReplacementFileName(name, "tmpPic.bmp")) {
      EXPECT_EQ(found, "") << "more than one";
      found = name;
    }
  }
  return found;
}

// A save removes the replacement files that conversions killed by SIGKILL
// left in its folder once they have lain untouched for some minutes, and
// only those: not one a live conversion holds, nor one it holds where this
// path to the folder cannot see the hold (a fresh file nobody holds here),
// nor anything else that looks like one.
TEST_P(ReplacementFileNamingTest, ASaveRemovesWhatKilledConversionsLeftAndNothingElse) {
  TempDir folder;
  LeaveAReplacementFileByASigkill(folder.path());
  Untouched(folder / OnlyReplacementFileIn(folder.path()));
  WriteFile(folder / ".tmpPic.bmp.Ab3dE9", {1, 2, 3});
  Untouched(folder / ".tmpPic.bmp.Ab3dE9");
  ASSERT_EQ(NamesIn(folder.path()).size(), 2u);

  std::set<std::string> left_alone;
  const auto leave = [&](const std::string& name) { left_alone.insert(name); };
  WriteFile(folder / ".tmpPic.bmp.Fresh1", {4});
  leave(".tmpPic.bmp.Fresh1");
  for (const char* name : {".tmpPic.bmp.Ab3dE", ".tmpPic.bmp.Ab3dE90", ".tmpPic.bmp.Ab-dE9", "tmpPic.bmp.Ab3dE9",
                           ".picture.png.Ab3dE9", "linked"}) {
    WriteFile(folder / name, {4});
    leave(name);
  }
  fs::create_directory(folder / ".tmpPic.bmp.Folder");
  leave(".tmpPic.bmp.Folder");
  fs::create_symlink("linked", folder / ".tmpPic.bmp.Link01");
  leave(".tmpPic.bmp.Link01");
  ASSERT_EQ(::mkfifo((folder / ".tmpPic.bmp.Fifo01").c_str(), 0600), 0);
  leave(".tmpPic.bmp.Fifo01");
  if (::geteuid() == 0) {
    WriteFile(folder / ".tmpPic.bmp.Other1", {5});
    ASSERT_EQ(::chown((folder / ".tmpPic.bmp.Other1").c_str(), 65534, 65534), 0);
    leave(".tmpPic.bmp.Other1");
  }

  // A conversion at work in the same folder, named whichever way this
  // file system makes its replacement files.
  const std::set<std::string> before_live = NamesIn(folder.path());
  std::unique_ptr<FileSystem> other = MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart);
  std::unique_ptr<ReplacementFile> live = other->StartReplacing(TextOf(folder / "tmpPic.bmp"));
  const std::set<std::string> live_name = AddedNames(before_live, NamesIn(folder.path()));
  ASSERT_EQ(live_name.size(), 1u);
  ASSERT_TRUE(IsReplacementFileName(*live_name.begin(), "tmpPic.bmp"));
  leave(*live_name.begin());

  std::unique_ptr<FileSystem> files = MakePosixFileSystem(GetParam());
  Save(*files, folder / "tmpPic.bmp", {6, 7});
  std::set<std::string> expected = left_alone;
  expected.insert("tmpPic.bmp");
  EXPECT_EQ(NamesIn(folder.path()), expected);
  EXPECT_EQ(ReadFile(folder / "linked"), std::vector<uint8_t>{4});

  // The live conversion ends as it would have.
  const uint8_t bytes[] = {8, 9};
  live->Write(bytes);
  live->Flush();
  live->Replace();
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{8, 9}));
  expected.erase(*live_name.begin());
  EXPECT_EQ(NamesIn(folder.path()), expected);
}

// A live conversion's named file stays fresh while it lives, however long
// it writes nothing: a sweep through a path that cannot see its hold leaves
// it alone, and it ends as it would have.
TEST(PosixFileSystemTest, ANamedReplacementFileIsKeptFreshWhileItIsWritten) {
  TempDir folder;
  std::unique_ptr<FileSystem> files =
      MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart, std::chrono::milliseconds(10));
  std::unique_ptr<ReplacementFile> live = files->StartReplacing(TextOf(folder / "tmpPic.bmp"));
  const std::string name = OnlyReplacementFileIn(folder.path());
  Untouched(folder / name);
  struct stat status {};
  for (int wait = 0; wait < 500; ++wait) {
    ASSERT_EQ(::stat((folder / name).c_str(), &status), 0);
    if (status.st_mtime > ::time(nullptr) - 60) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(status.st_mtime, ::time(nullptr) - 60) << "not touched again";

  // Through a FUSE mount of the folder the hold does not show: only the
  // time keeps the file.
  const test::FolderMirror mirror(folder.path(), folder / "mirror");
  if (mirror.mounted()) {
    Save(*MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart), folder / "mirror" / "tmpPic.bmp", {1});
    EXPECT_TRUE(fs::exists(folder / name)) << "swept through the other path";
  }
  const uint8_t bytes[] = {8, 9};
  live->Write(bytes);
  live->Flush();
  live->Replace();
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{8, 9}));
}

// A replacement file that something removed while it was written cannot
// take the target's place, and the save says why in those words, not as a
// path not found: its folder is there.
TEST(PosixFileSystemTest, AReplacementFileRemovedWhileItIsWrittenIsToldAsSuch) {
  TempDir folder;
  WriteFile(folder / "tmpPic.bmp", {1});
  std::unique_ptr<FileSystem> files = MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart);
  std::unique_ptr<ReplacementFile> file = files->StartReplacing(TextOf(folder / "tmpPic.bmp"));
  const uint8_t bytes[] = {2, 3};
  file->Write(bytes);
  ASSERT_TRUE(fs::remove(folder / OnlyReplacementFileIn(folder.path())));
  file->Flush();
  try {
    file->Replace();
    ADD_FAILURE() << "replaced";
  } catch (const FileError& error) {
    EXPECT_EQ(error.failure(), FileFailure::kFailed);
    EXPECT_STREQ(error.what(), "the new file was removed while it was written");
  }
  file.reset();
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), std::vector<uint8_t>{1});
}

// Saves at once in one folder, each sweeping it while the others create
// their named replacement files: none finds its file taken, and nothing is
// left over. Threads stand in for processes here: the program makes one
// save at a time, and the slot naming the replacement file for a signal
// handler is one per process, which these threads overwrite (no signal
// comes here).
TEST(PosixFileSystemTest, SavesAtOnceNeverSweepEachOthersReplacementFiles) {
  TempDir folder;
  std::unique_ptr<FileSystem> files = MakePosixFileSystem(ReplacementFileNaming::kNamedFromTheStart);
  const std::vector<uint8_t> bytes(64, 1);
  std::vector<std::thread> savers;
  std::vector<std::string> failures(8);
  for (std::string& failure : failures) {
    savers.emplace_back([&] {
      try {
        for (int i = 0; i < 300; ++i) Save(*files, folder / "tmpPic.bmp", bytes);
      } catch (const FileError& error) {
        failure = error.what();
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
}

}  // namespace
}  // namespace pic2bmp
