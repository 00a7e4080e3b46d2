// The Windows file system through its FileSystem interface: a target is
// replaced whole or not at all, and the replacement files of killed runs go
// with the next save in their folder, nothing else.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::NamesIn;
using test::ReadFile;
using test::TempDir;
using test::TextOf;
using test::WriteFile;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'B', 'M', 'n', 'e', 'w'};

std::unique_ptr<ReplacementFile> StartWriting(FileSystem& files, const Text& target, const Bytes& bytes) {
  std::unique_ptr<ReplacementFile> file = files.StartReplacing(target);
  for (size_t done = 0; done < bytes.size();) done += file->Write(std::span(bytes).subspan(done));
  return file;
}

void Save(FileSystem& files, const fs::path& target, const Bytes& bytes) {
  std::unique_ptr<ReplacementFile> file = StartWriting(files, TextOf(target), bytes);
  file->Flush();
  file->Replace();
}

// The names in `folder`, as the system lists them: the C run time's listing
// stops at paths of MAX_PATH's 260 characters.
std::set<Text> NamesInFolder(const fs::path& folder) {
  std::set<Text> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const Text name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") names.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// The names in `folder` that are replacement file names for `base`.
std::set<Text> ReplacementFilesIn(const fs::path& folder, const Text& base) {
  std::set<Text> names;
  for (const Text& name : NamesInFolder(folder)) {
    if (IsReplacementFileName(name, base)) names.insert(name);
  }
  return names;
}

// Sets the last write time of `path` an hour back, as of a file nobody has
// written since.
void Untouched(const fs::path& path) { fs::last_write_time(path, fs::file_time_type::clock::now() - 1h); }

// Holds a file open while it lives, as a reader that shares it for reading
// only: without FILE_SHARE_DELETE it can be neither deleted nor replaced.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& path)
      : file_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() { Close(); }
  bool open() const { return file_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_;
};

// Makes `directory` the working directory while it lives.
class InDirectory {
 public:
  InDirectory(FileSystem& files, const fs::path& directory) : files_(files), previous_(files.CurrentDirectory()) {
    EXPECT_TRUE(files_.SetCurrentDirectory(TextOf(directory)));
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  ~InDirectory() { files_.SetCurrentDirectory(previous_); }

 private:
  FileSystem& files_;
  Text previous_;
};

TEST(WindowsFileSystemTest, TheTargetKeepsItsOldBytesUntilTheReplacementFileTakesItsPlace) {
  FileSystem& files = SystemFileSystem();
  struct Case {
    const char* name;
    bool old_target;
    // The target as the save names it, in `folder`, which is "out" in the
    // working directory: the rename by handle needs a full path, which the
    // file system makes of a relative one.
    std::function<Text(const fs::path& folder)> target;
  };
  const Case cases[] = {
      {"replacing, full path", true, [](const fs::path& folder) { return TextOf(folder / "tmpPic.bmp"); }},
      {"creating, full path", false, [](const fs::path& folder) { return TextOf(folder / "tmpPic.bmp"); }},
      {"replacing, relative", true, [](const fs::path&) { return Text(u"out\\tmpPic.bmp"); }},
      {"replacing, relative with \"/\"", true, [](const fs::path&) { return Text(u"./out/tmpPic.bmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir top;
    const InDirectory working(files, top.path());
    const fs::path folder = top / "out";
    fs::create_directory(folder);
    const fs::path target = folder / "tmpPic.bmp";
    if (c.old_target) WriteFile(target, kOld);

    std::unique_ptr<ReplacementFile> file = StartWriting(files, c.target(folder), kNew);
    file->Flush();
    if (c.old_target) {
      EXPECT_EQ(ReadFile(target), kOld);
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(ReplacementFilesIn(folder, u"tmpPic.bmp").size(), 1u) << "written beside the target";

    file->Replace();
    EXPECT_EQ(ReadFile(target), kNew);
    file.reset();
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"tmpPic.bmp"});
    EXPECT_EQ(ReadFile(target), kNew);
  }
}

TEST(WindowsFileSystemTest, AnAbandonedReplacementLeavesTheTargetWholeAndNothingBehind) {
  FileSystem& files = SystemFileSystem();
  struct Case {
    const char* name;
    std::function<void(ReplacementFile& file)> steps;
  };
  const Case cases[] = {
      {"nothing written", [](ReplacementFile&) {}},
      {"written", [](ReplacementFile& file) { file.Write(kNew); }},
      {"written and flushed",
       [](ReplacementFile& file) {
         file.Write(kNew);
         file.Flush();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    WriteFile(folder / "tmpPic.bmp", kOld);
    {
      std::unique_ptr<ReplacementFile> file = files.StartReplacing(TextOf(folder / "tmpPic.bmp"));
      c.steps(*file);
    }
    EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
    EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), kOld);
  }
}

// A reader, a virus scanner or an indexer holds the target for a moment:
// the rename waits for it, for about a second.
TEST(WindowsFileSystemTest, ATargetHeldOpenForAMomentIsReplacedOnceItIsLetGo) {
  const TempDir folder;
  const fs::path target = folder / "tmpPic.bmp";
  WriteFile(target, kOld);
  HeldOpen reader(target);
  ASSERT_TRUE(reader.open());
  std::unique_ptr<ReplacementFile> file = StartWriting(SystemFileSystem(), TextOf(target), kNew);
  file->Flush();
  std::thread letting_go([&] {
    std::this_thread::sleep_for(200ms);
    reader.Close();
  });
  file->Replace();
  letting_go.join();
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
}

TEST(WindowsFileSystemTest, ATargetHeldOpenThroughoutFailsTheReplaceAndStaysWhole) {
  const TempDir folder;
  const fs::path target = folder / "tmpPic.bmp";
  WriteFile(target, kOld);
  {
    const HeldOpen reader(target);
    ASSERT_TRUE(reader.open());
    std::unique_ptr<ReplacementFile> file = StartWriting(SystemFileSystem(), TextOf(target), kNew);
    file->Flush();
    const auto started = std::chrono::steady_clock::now();
    try {
      file->Replace();
      ADD_FAILURE() << "replaced a target held open";
    } catch (const FileError& error) {
      EXPECT_EQ(error.failure(), FileFailure::kAccessDenied) << error.what();
      EXPECT_TRUE(std::string(error.what()).starts_with("tmpPic.bmp is in use by another program (0x")) << error.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms) << "given up without waiting";
  }
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
}

// Refused before anything is written: the read-only attribute is checked
// by the file system itself, since Wine lets root's rename replace such a
// file all the same.
TEST(WindowsFileSystemTest, RefusesATargetItMayNotReplaceAndWritesNothing) {
  struct Case {
    const char* name;
    fs::path target;  // in the test's folder
    FileFailure failure;
    const char* reason;  // null: the system's own
  };
  const Case cases[] = {
      {"a read-only target", L"read-only.bmp", FileFailure::kAccessDenied, "read-only.bmp is read-only (0x00000005)"},
      {"a folder as the target", L"folder", FileFailure::kAccessDenied, "folder is a folder (0x00000005)"},
      {"a missing folder", L"no such folder\\tmpPic.bmp", FileFailure::kNotFound, nullptr},
      {"a file as a folder", L"read-only.bmp\\tmpPic.bmp", FileFailure::kNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    fs::create_directory(folder / "folder");
    WriteFile(folder / "read-only.bmp", kOld);
    ASSERT_TRUE(::SetFileAttributesW((folder / "read-only.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = NamesIn(folder.path());
    try {
      SystemFileSystem().StartReplacing(TextOf(folder / c.target));
      ADD_FAILURE() << "started";
    } catch (const FileError& error) {
      EXPECT_EQ(error.failure(), c.failure) << error.what();
      if (c.reason) {
        EXPECT_STREQ(error.what(), c.reason);
      } else {
        // The system's reason, with its code.
        EXPECT_TRUE(std::string(error.what()).ends_with(")")) << error.what();
      }
    }
    EXPECT_EQ(NamesIn(folder.path()), before);
    EXPECT_EQ(ReadFile(folder / "read-only.bmp"), kOld);
  }
}

// A run ended where its replacement file could not go with it left that
// file behind; a save in the folder deletes every such file that no process
// holds open and nobody has written for some minutes, and nothing else: not
// a live run's, whether another program's or one of this file system's own
// still being written, nor one written a moment ago by a run whose hold
// does not show here (another Wine prefix's, the Linux program's).
TEST(WindowsFileSystemTest, ASaveDeletesTheReplacementFilesOfEndedRunsAndNoOtherFile) {
  const TempDir folder;
  FileSystem& files = SystemFileSystem();
  std::unique_ptr<ReplacementFile> live = StartWriting(files, TextOf(folder / "tmpPic.bmp"), kOld);
  const std::set<Text> live_name = ReplacementFilesIn(folder.path(), u"tmpPic.bmp");
  ASSERT_EQ(live_name.size(), 1u);

  const char* const left_behind[] = {".tmpPic.bmp.aB3xYz", ".tmpPic.bmp.000000"};
  const char* const kept[] = {
      ".tmpPic.bmp.held00",  // a live run's, held open
      ".tmpPic.bmp.Fresh1",  // a live run's whose hold does not show: written just now
      ".tmpPic.bmp.abc",     // not of our names: too short, too long, other letters, another target
      ".tmpPic.bmp.abcdefg", ".tmpPic.bmp.ab-def", ".other.bmp.abcdef", "tmpPic.bmp.abcdef", "picture.png"};
  for (const char* name : left_behind) {
    WriteFile(folder / name, {'o', 'l', 'd'});
    Untouched(folder / name);
  }
  for (const char* name : kept) WriteFile(folder / name, {'k', 'e', 'p', 't'});
  fs::create_directory(folder / ".tmpPic.bmp.Folder");
  const HANDLE held = ::CreateFileW((folder / ".tmpPic.bmp.held00").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  Save(files, folder / "tmpPic.bmp", kNew);
  ::CloseHandle(held);

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(".tmpPic.bmp.Folder");
  expected.insert("tmpPic.bmp");
  std::set<std::string> with_live = expected;
  with_live.insert(BytesFromText(*live_name.begin()));
  EXPECT_EQ(NamesIn(folder.path()), with_live);
  for (const char* name : kept) EXPECT_EQ(ReadFile(folder / name).size(), 4u) << name;

  // The live one ends as it would have.
  live->Flush();
  live->Replace();
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), kOld);
  EXPECT_EQ(NamesIn(folder.path()), expected);
}

// A junction at `link` to the folder `target`: a mount point, which needs no
// privilege. False where the file system makes none.
bool MakeJunction(const fs::path& link, const fs::path& target) {
  if (!fs::create_directory(link)) return false;
  const HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  // REPARSE_DATA_BUFFER's mount point form: the tag, the lengths, then both
  // names, each ended by a NUL.
  struct {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[2048];
  } request{};
  request.tag = IO_REPARSE_TAG_MOUNT_POINT;
  request.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  request.print_offset = static_cast<WORD>(request.substitute_length + sizeof(wchar_t));
  request.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(request.names, substitute.c_str(), request.substitute_length + sizeof(wchar_t));
  std::memcpy(request.names + substitute.size() + 1, print.c_str(), request.print_length + sizeof(wchar_t));
  request.data_length = static_cast<WORD>(4 * sizeof(WORD) + request.print_offset + request.print_length + sizeof(wchar_t));
  DWORD returned = 0;
  const bool made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &request, request.data_length + 8, nullptr, 0,
                                      &returned, nullptr);
  ::CloseHandle(folder);
  if (!made) fs::remove(link);
  return made;
}

// A symbolic link is made where the user may (developer mode, or the
// privilege). The system may also say it made one and make nothing, as Wine
// does: only a link that is there counts.
bool MakeSymbolicLink(const fs::path& link, const fs::path& target, bool folder) {
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link of a replacement file's name is no replacement file: opening it to
// delete it could delete what it points to, and neither goes.
TEST(WindowsFileSystemTest, TheSweepLeavesLinksAndJunctionsOfTheNameAlone) {
  const TempDir folder;
  WriteFile(folder / "linked", kOld);
  fs::create_directory(folder / "linked folder");
  WriteFile(folder / "linked folder" / "inside", kOld);
  std::set<std::string> links;
  if (MakeJunction(folder / ".tmpPic.bmp.Junct1", folder / "linked folder")) links.insert(".tmpPic.bmp.Junct1");
  if (MakeSymbolicLink(folder / ".tmpPic.bmp.Link01", "linked", false)) links.insert(".tmpPic.bmp.Link01");
  if (MakeSymbolicLink(folder / ".tmpPic.bmp.Link02", "linked folder", true)) links.insert(".tmpPic.bmp.Link02");
  if (links.empty()) GTEST_SKIP() << "this system makes neither junctions nor symbolic links here";

  Save(SystemFileSystem(), folder / "tmpPic.bmp", kNew);

  std::set<std::string> expected = links;
  expected.insert({"linked", "linked folder", "tmpPic.bmp"});
  EXPECT_EQ(NamesIn(folder.path()), expected);
  EXPECT_EQ(ReadFile(folder / "linked"), kOld);
  EXPECT_EQ(ReadFile(folder / "linked folder" / "inside"), kOld);
}

// Windows names are UTF-16, and a path may be longer than MAX_PATH's 260
// characters: the target is replaced whole there too, and the sweep knows
// the replacement files of its name.
TEST(WindowsFileSystemTest, ReplacesTargetsOfLongAndNonAsciiPaths) {
  struct Case {
    const char* name;
    fs::path folder;  // in the test's folder
    fs::path target;
  };
  const fs::path long_folder = fs::path(std::wstring(100, L'a')) / std::wstring(100, L'b') / std::wstring(80, L'c');
  const Case cases[] = {
      {"a path past 260 characters", long_folder, L"tmpPic.bmp"},
      {"a name past the basic plane", L"Bilder \u00C4\u00F6", L"Bild \u00E4 \U0001F600.bmp"},
      {"both", long_folder / L"\u00C5sa", L"\u20AC.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir top;
    const fs::path folder = top / c.folder;
    fs::create_directories(folder);
    const fs::path target = folder / c.target;
    if (c.folder.wstring().size() > 260) {
      ASSERT_GT(target.wstring().size(), 260u);
    }
    WriteFile(target, kOld);
    const fs::path left_behind = folder / (L"." + c.target.wstring() + L".aB3xYz");
    WriteFile(left_behind, kOld);
    Untouched(left_behind);

    std::unique_ptr<ReplacementFile> file = StartWriting(SystemFileSystem(), TextOf(target), kNew);
    file->Flush();
    EXPECT_FALSE(fs::exists(left_behind)) << "not swept";
    EXPECT_EQ(ReadFile(target), kOld);
    file->Replace();
    file.reset();

    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_EQ(NamesInFolder(folder), std::set<Text>{TextOf(c.target)});
    // Taken down here: the test folder's own removal lists folders as the C
    // run time does.
    ::DeleteFileW(target.c_str());
    for (fs::path made = folder; made != top.path(); made = made.parent_path()) ::RemoveDirectoryW(made.c_str());
  }
}

}  // namespace
}  // namespace pic2bmp
