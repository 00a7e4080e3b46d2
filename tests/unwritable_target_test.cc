// A conversion whose bitmap cannot be written: the run ends with its own
// status and the system's reason, the old bitmap stays as it was, and the
// replacement file it was writing is gone.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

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
    ExpectSaveFails(folder, "Path/File access error: Permission denied");
    fs::permissions(folder, fs::perms::owner_all);
    return;
  }
  // Permissions do not stop the superuser; a read-only file system does.
  OwnFileSystem disk(folder, "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "running as root, and mounting a file system is not permitted here";
  PlaceFiles(folder);
  ASSERT_TRUE(disk.MakeReadOnly());
  ExpectSaveFails(folder, "Path/File access error: Read-only file system");
}

TEST_F(UnwritableTargetTest, AReadOnlyBitmapIsNotReplacedByAnyUser) {
  PlaceFiles(scratch_.path());
  fs::permissions(scratch_ / "tmpPic.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectSaveFails(scratch_.path(), "Path/File access error: Permission denied");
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
