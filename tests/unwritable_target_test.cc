// A conversion whose bitmap cannot be written: the run ends with its own
// status and the system's reason, the old bitmap stays as it was, and the
// replacement file it was writing is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "support/concurrent_conversions.h"
#include "support/encode_bmp.h"
#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file system of its own on `folder` (a tmpfs), while this lives. Mounting
// needs privileges a test may not have; `mounted()` says whether it worked.
class OwnFileSystem {
 public:
  OwnFileSystem(fs::path folder, const std::string& options) : folder_(std::move(folder)), options_(options) {
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  }
  ~OwnFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  fs::path folder_;
  std::string options_;
  bool mounted_ = false;
};

class UnwritableTargetTest : public ::testing::Test {
 protected:
  // The picture, whose bitmap takes 120 KB, and an old bitmap beside it.
  void PlaceFiles(const fs::path& folder) {
    const RgbaImage plain = MakeImage(200, 200, [](uint32_t, uint32_t) { return Rgba{10, 120, 230, 255}; });
    WriteFile(folder / "picture.png", EncodePng(plain, {.colour = PngColour::kRgb}));
    WriteFile(folder / "tmpPic.bmp", old_bitmap_);
  }

  // Converts the picture in `folder` and checks that the save failed for
  // `reason` and left the folder as it was.
  void ExpectSaveFails(const fs::path& folder, const std::string& reason, ProgramOptions options = {}) {
    const std::set<std::string> before = NamesIn(folder);
    options.working_directory = folder;
    options.timeout = std::chrono::seconds(20);
    const std::string line = PngRouteLine((folder / "picture.png").string());
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {line}, options);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "pic2bmp: cannot write " + (folder / "tmpPic.bmp").string() + ": " + reason + "\n");
    EXPECT_EQ(NamesIn(folder), before) << "a replacement file was left";
    EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), old_bitmap_);
  }

  TempDir scratch_;
  const Bytes old_bitmap_ = EncodeBmp(TestPattern(5, 3));
};

TEST_F(UnwritableTargetTest, AFullDiskIsDiskFull) {
  OwnFileSystem disk(scratch_ / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a file system is not permitted here";
  PlaceFiles(scratch_ / "disk");
  ExpectSaveFails(scratch_ / "disk", "Disk full: No space left on device");
}

TEST_F(UnwritableTargetTest, AFileLargerThanTheProcessMayWriteIsRefused) {
  PlaceFiles(scratch_.path());
  ProgramOptions options;
  options.file_size_limit = 4096;
  ExpectSaveFails(scratch_.path(), "Path/File access error: File too large", options);
}

TEST_F(UnwritableTargetTest, AReadOnlyFolderIsAPathFileAccessError) {
  const fs::path folder = scratch_ / "read-only";
  if (::geteuid() != 0) {
    fs::create_directory(folder);
    PlaceFiles(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    ExpectSaveFails(folder, "Path/File access error: the folder is read-only for this user (Permission denied)");
    fs::permissions(folder, fs::perms::owner_all);
    return;
  }
  // Permissions do not stop the superuser; a read-only file system does.
  OwnFileSystem disk(folder, "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "running as root, and mounting a file system is not permitted here";
  PlaceFiles(folder);
  ASSERT_TRUE(disk.MakeReadOnly());
  ExpectSaveFails(folder, "Path/File access error: the disk is read-only (Read-only file system)");
}

TEST_F(UnwritableTargetTest, AReadOnlyBitmapIsNotReplacedByAnyUser) {
  PlaceFiles(scratch_.path());
  fs::permissions(scratch_ / "tmpPic.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectSaveFails(scratch_.path(), "Path/File access error: tmpPic.bmp is read-only (Permission denied)");
}

// Marks `path` immutable (chattr +i) while it lives, where the file system
// and the user's privileges allow it; `marked()` says whether they did.
class Immutable {
 public:
  explicit Immutable(fs::path path) : path_(std::move(path)) { marked_ = Set(true); }
  ~Immutable() {
    if (marked_) Set(false);
  }
  bool marked() const { return marked_; }

 private:
  bool Set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  fs::path path_;
  bool marked_ = false;
};

// Each thing in the way is named in plain words before the system's own
// reason, which is "Permission denied" or "Operation not permitted" for
// most of them. Some can be made only by the superuser, who runs the
// program as another user (nobody) to meet what binds that user.
TEST_F(UnwritableTargetTest, EachObstacleIsNamedInPlainWords) {
  struct Case {
    const char* name;
    // Puts the obstacle in `folder`, which holds the picture and the old
    // bitmap and is everybody's; false where it cannot be made here.
    std::function<bool(const fs::path& folder)> place;
    bool as_another_user;
    std::string reason;
  };
  std::unique_ptr<Immutable> immutable;
  const Case cases[] = {
      {"a folder in the bitmap's place",
       [](const fs::path& folder) {
         fs::remove(folder / "tmpPic.bmp");
         fs::create_directory(folder / "tmpPic.bmp");
         return true;
       },
       false, "tmpPic.bmp is a folder (Is a directory)"},
      {"a bitmap marked immutable",
       [&](const fs::path& folder) {
         immutable = std::make_unique<Immutable>(folder / "tmpPic.bmp");
         return immutable->marked();
       },
       false, "tmpPic.bmp is marked as not to be changed (Operation not permitted)"},
      {"another user's bitmap, not writable by this one",
       [](const fs::path&) { return true; }, true, "tmpPic.bmp is read-only for this user (Permission denied)"},
      {"another user's folder, not writable by this one",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
         fs::remove(folder / "tmpPic.bmp");
         return true;
       },
       true, "the folder is read-only for this user (Permission denied)"},
      {"another user's bitmap in a folder where only owners replace their files",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
         fs::permissions(folder / "tmpPic.bmp", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
         return true;
       },
       true, "tmpPic.bmp belongs to another user (Operation not permitted)"},
  };
  // Everyone may reach the folders below.
  fs::permissions(scratch_.path(), fs::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_another_user && ::geteuid() != 0) {
      RecordProperty(c.name, "skipped: only the superuser can run the program as another user");
      continue;
    }
    const fs::path folder = scratch_ / c.name;
    fs::create_directory(folder);
    PlaceFiles(folder);
    fs::permissions(folder, fs::perms::all);
    if (!c.place(folder)) {
      RecordProperty(c.name, "skipped: this file system or user cannot make it");
      continue;
    }
    const std::set<std::string> before = NamesIn(folder);
    const std::string line = PngRouteLine((folder / "picture.png").string());
    ProgramOptions options;
    options.working_directory = folder;
    options.timeout = std::chrono::seconds(20);
    const ProgramResult result =
        c.as_another_user ? RunProgram("/usr/bin/setpriv",
                                       {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        Pic2bmpExecutable().string(), line},
                                       options)
                          : RunProgram(Pic2bmpExecutable(), {line}, options);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "pic2bmp: cannot write " + (folder / "tmpPic.bmp").string() +
                              ": Path/File access error: " + c.reason + "\n");
    EXPECT_EQ(NamesIn(folder), before) << "a replacement file was left";
    if (fs::is_regular_file(folder / "tmpPic.bmp")) {
      EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), old_bitmap_);
    }
    immutable.reset();
  }
}

// A conversion whose replacement file something else removed while it
// wrote (a user tidying the folder through another path) says so, rather
// than that a path was not found.
TEST_F(UnwritableTargetTest, AReplacementFileRemovedWhileItIsWrittenIsToldAsSuch) {
  const fs::path source = scratch_ / "folder";
  fs::create_directory(source);
  // Through FUSE, where the replacement file has a name from the start.
  const fs::path mirror = scratch_ / "mirror";
  const FolderMirror mirrored(source, mirror);
  if (!mirrored.mounted()) GTEST_SKIP() << "bindfs is missing or FUSE is not permitted here";
  PlaceFiles(source);
  WriteFile(source / "picture.png", EncodePng(MakeImage(2000, 2000, [](uint32_t x, uint32_t y) {
              return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
            }), {.colour = PngColour::kRgb}));
  const std::set<std::string> before = NamesIn(source);
  BackgroundConversion conversion(PngRouteLine((mirror / "picture.png").string()), mirror);
  ASSERT_TRUE(conversion.WaitForReplacementFile(mirror));
  conversion.Signal(SIGSTOP);
  ASSERT_FALSE(conversion.ReplacementFileName().empty()) << "no named replacement file through FUSE";
  ASSERT_TRUE(fs::remove(source / conversion.ReplacementFileName()));
  conversion.Signal(SIGCONT);
  const ProgramResult result = conversion.Wait();
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "pic2bmp: cannot write " + (mirror / "tmpPic.bmp").string() +
                            ": Path/File access error: the new file was removed while it was written\n");
  EXPECT_EQ(NamesIn(source), before);
  EXPECT_EQ(ReadFile(source / "tmpPic.bmp"), old_bitmap_);
}

// With no one to read the report, the program still ends with its status.
TEST_F(UnwritableTargetTest, AReportNoOneReadsStillEndsWithTheStatus) {
  PlaceFiles(scratch_.path());
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.error_reader_gone = true;
  options.timeout = std::chrono::seconds(20);
  fs::permissions(scratch_ / "tmpPic.bmp", fs::perms::owner_read);
  const std::string save_fails = PngRouteLine((scratch_ / "picture.png").string());
  EXPECT_EQ(RunProgram(Pic2bmpExecutable(), {save_fails}, options).status, 2);
  const std::string load_fails = PngRouteLine((scratch_ / "missing.png").string());
  EXPECT_EQ(RunProgram(Pic2bmpExecutable(), {load_fails}, options).status, 1);
  EXPECT_EQ(ReadFile(scratch_ / "tmpPic.bmp"), old_bitmap_);
}

}  // namespace
}  // namespace pic2bmp::test
