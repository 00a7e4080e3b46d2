// The file system as Windows has it: names are UTF-16, "\" separates
// folders, and a file in use or marked read-only may not be replaced.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/file_system.h"
#include "platform/windows/system_message.h"

namespace pic2bmp {
namespace {

// Windows keeps UTF-16 names, as the program's text is.
const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

FileFailure FailureOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return FileFailure::kNotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFailure::kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return FileFailure::kAccessDenied;
    default:
      return FileFailure::kFailed;
  }
}

[[noreturn]] void Raise(DWORD code) { throw FileError(FailureOf(code), SystemMessage(code)); }

// What stands in the way of a save, in plain words, where the system's
// reason alone does not say which: a read-only bitmap and one held open by
// another program are both "Access denied". The system's code follows:
// "tmpPic.bmp is read-only (0x00000005)".
[[noreturn]] void RaiseBecause(DWORD code, const std::string& reason) {
  throw FileError(FailureOf(code), reason + " (" + SystemCode(code) + ")");
}

// A failure to make the replacement file in the target's folder.
[[noreturn]] void RaiseFolderFailure(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      RaiseBecause(code, "the folder is read-only for this user");
    case ERROR_WRITE_PROTECT:
      RaiseBecause(code, "the disk is read-only");
    default:
      Raise(code);
  }
}

// Refuses a target named `base` of these attributes, before anything is
// written.
void CheckTarget(DWORD attributes, const std::string& base) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) RaiseBecause(ERROR_ACCESS_DENIED, base + " is a folder");
  if (attributes & FILE_ATTRIBUTE_READONLY) RaiseBecause(ERROR_ACCESS_DENIED, base + " is read-only");
}

// The rename over `target`, named `base`, was refused with `code` for as
// long as it was retried: the target is kept open by another program, or
// this user may not delete it, or it changed since it was checked.
[[noreturn]] void RaiseRenameRefused(DWORD code, const Text& target, const std::string& base) {
  const DWORD attributes = ::GetFileAttributesW(Wide(target));
  if (attributes != INVALID_FILE_ATTRIBUTES) CheckTarget(attributes, base);
  // Opening it to delete it, letting anyone else have it open, fails for
  // want of the right, or for a program that holds it without sharing.
  const HANDLE probe = ::CreateFileW(Wide(target), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD probed = probe == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
  if (probed == ERROR_ACCESS_DENIED) RaiseBecause(code, "this user may not replace " + base);
  RaiseBecause(code, base + " is in use by another program");
}

// An open file, read at offsets: ReadFile with an OVERLAPPED offset on a
// synchronous handle, as pread does, so that the handle's file pointer plays
// no part.
class FileSource : public BufferedSource {
 public:
  FileSource(HANDLE file, uint64_t size) : BufferedSource(size), file_(file) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { ::CloseHandle(file_); }

 private:
  size_t ReadAt(uint64_t position, uint8_t* out, size_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (::ReadFile(file_, out, wanted, &got, &at)) return got;
    const DWORD code = ::GetLastError();
    if (code != ERROR_HANDLE_EOF) set_error(SystemMessage(code));
    return 0;
  }

  HANDLE file_;
};

// The folder of `path` with its separator, or empty: where the replacement
// file goes, so that moving it over the target is a rename within one
// volume, not a copy. Windows takes "/" in a path as well as "\".
Text FolderPart(const Text& path) {
  const size_t last = path.find_last_of(u"\\/");
  if (last != Text::npos) return path.substr(0, last + 1);
  // "C:tmpPic.bmp" is in the current folder of drive C:.
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  return {};
}

// Marks the open file for deletion when its last handle closes, or takes the
// mark away again. False where the file system has no such mark.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// FILETIME's count of 100-nanosecond ticks.
uint64_t Ticks(const FILETIME& time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// Whether `written` lies kReplacementFileAbandonedAfter or longer before
// `now`.
bool Abandoned(const FILETIME& written, const FILETIME& now) {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  const uint64_t after = std::chrono::seconds(kReplacementFileAbandonedAfter).count() * kTicksPerSecond;
  return Ticks(written) + after <= Ticks(now);
}

// Deletes the replacement files of `base` in `folder` that runs killed
// before they could rename or delete them left behind (where the file system
// keeps no deletion mark, or a kill came in the instant between taking the
// mark away and the rename). A live conversion holds its own with no
// sharing, so opening one fails with a sharing violation and it stays. That
// hold does not show everywhere, though: the programs of another Wine prefix
// and the Linux program hold their files in the same folder in ways this
// one cannot see, and so do the server's own programs on a Samba share. So
// a file also stays unless it was last written kReplacementFileAbandonedAfter
// or longer before `now`, the time of the file just made there by the file
// system's own clock (a file server's). A live conversion's file here is
// fresh from its writes, which a picture whose rows are all final only at
// its end (interlaced, progressive, turned) may pause for longer: such a
// file, left unwritten for five minutes, relies on its hold alone, which a
// sweeper on another path may not see. The Linux program touches its named
// file while it works as well.
void SweepReplacementFiles(const Text& folder, const Text& base, const FILETIME& now) {
  WIN32_FIND_DATAW found;
  const Text pattern = folder + u"." + base + u".*";
  const HANDLE search = ::FindFirstFileExW(Wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const Text name(reinterpret_cast<const char16_t*>(found.cFileName));
    // Only files: a folder, or a link whose opening would delete what it
    // points to, is none of ours.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !IsReplacementFileName(name, base) || !Abandoned(found.ftLastWriteTime, now)) {
      continue;
    }
    const HANDLE left_behind = ::CreateFileW(Wide(folder + name), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (left_behind == INVALID_HANDLE_VALUE) continue;
    // The listing's time may lag behind the file's own.
    BY_HANDLE_FILE_INFORMATION information;
    if (::GetFileInformationByHandle(left_behind, &information) && Abandoned(information.ftLastWriteTime, now)) {
      MarkForDeletion(left_behind, true);
    }
    ::CloseHandle(left_behind);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Whether a failed rename by handle means that the file system has none,
// rather than that the rename itself was refused.
bool RenameByHandleUnsupported(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// The replacement file, written beside the target under a random name of
// its own and marked for deletion from the moment it is made: a process
// killed while writing it leaves no file behind, since the system deletes it
// as it closes the dead process's handles. Destroying it before it is moved
// over the target deletes it too. `files` makes the target's full path for
// the rename.
class WindowsReplacementFile : public ReplacementFile {
 public:
  WindowsReplacementFile(FileSystem& files, HANDLE file, Text name, Text target)
      : files_(files),
        file_(file),
        name_(std::move(name)),
        target_(std::move(target)),
        marked_(MarkForDeletion(file_, true)) {}
  WindowsReplacementFile(const WindowsReplacementFile&) = delete;
  WindowsReplacementFile& operator=(const WindowsReplacementFile&) = delete;
  ~WindowsReplacementFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!name_.empty() && !marked_) ::DeleteFileW(Wide(name_));
  }

  size_t Write(std::span<const uint8_t> bytes) override {
    const DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file_, bytes.data(), wanted, &written, nullptr)) Raise(::GetLastError());
    if (written == 0) Raise(ERROR_WRITE_FAULT);
    return written;
  }

  void Flush() override {
    if (!::FlushFileBuffers(file_)) Raise(::GetLastError());
  }

  // The mark comes off, then the file is renamed over the target through its
  // own handle, which stays open until the rename is done. A rename that
  // replaces is atomic for a reader: it finds the old file or the new one,
  // never neither. (ReplaceFileW is not: for a moment the target can be
  // missing.)
  void Replace() override {
    if (marked_) {
      if (!MarkForDeletion(file_, false)) Raise(::GetLastError());
      marked_ = false;
    }
    // A target that anyone has open, even with FILE_SHARE_DELETE, cannot be
    // replaced: a caller reading the last bitmap, a virus scanner or an
    // indexer looking at it for a moment. Such a handle is closed soon, so
    // the rename is retried for about a second before it counts as a
    // failure. (A read-only target, or a folder, was refused before anything
    // was written.)
    constexpr int kRetries = 100;
    constexpr DWORD kPauseMs = 10;
    std::vector<uint8_t> rename = RenameInfo(files_.FullPath(target_));
    for (int retry = 0;; ++retry) {
      const DWORD code = RenameOverTarget(rename);
      if (code == ERROR_SUCCESS) break;
      if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) Raise(code);
      if (retry == kRetries) RaiseRenameRefused(code, target_, BytesFromText(target_.substr(FolderPart(target_).size())));
      ::Sleep(kPauseMs);
    }
    name_.clear();
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    ::CloseHandle(file);
  }

 private:
  // What renames the file by handle over `full_target`, replacing it.
  static std::vector<uint8_t> RenameInfo(const Text& full_target) {
    const size_t name_bytes = full_target.size() * sizeof(wchar_t);
    std::vector<uint8_t> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, full_target.c_str(), name_bytes);
    return buffer;
  }

  // One attempt at the rename; the system's error code, or ERROR_SUCCESS.
  // Where the file system cannot rename by handle the file is closed and
  // moved by name (MoveFileExW).
  DWORD RenameOverTarget(std::vector<uint8_t>& rename) {
    if (rename_by_handle_) {
      if (::SetFileInformationByHandle(file_, FileRenameInfo, rename.data(), static_cast<DWORD>(rename.size()))) {
        return ERROR_SUCCESS;
      }
      const DWORD code = ::GetLastError();
      if (!RenameByHandleUnsupported(code)) return code;
      rename_by_handle_ = false;
      const HANDLE file = file_;
      file_ = INVALID_HANDLE_VALUE;
      if (!::CloseHandle(file)) return ::GetLastError();
    }
    if (::MoveFileExW(Wide(name_), Wide(target_), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    return ::GetLastError();
  }

  FileSystem& files_;
  HANDLE file_;
  Text name_;
  Text target_;
  // Whether the file is marked for deletion on close.
  bool marked_;
  bool rename_by_handle_ = true;
};

class WindowsFileSystem : public FileSystem {
 public:
  char16_t FolderSeparator() const override { return u'\\'; }

  std::unique_ptr<ByteSource> OpenForReading(const Text& path) override {
    // A folder cannot be opened this way (no FILE_FLAG_BACKUP_SEMANTICS):
    // access denied, as for an unreadable file.
    const HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) Raise(::GetLastError());
    LARGE_INTEGER size;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
      ::CloseHandle(file);
      // A device or a pipe in the file's place is no file to read a picture from.
      throw FileError(FileFailure::kAccessDenied, SystemMessage(ERROR_ACCESS_DENIED));
    }
    try {
      return std::make_unique<FileSource>(file, static_cast<uint64_t>(size.QuadPart));
    } catch (...) {
      ::CloseHandle(file);
      throw;
    }
  }

  std::unique_ptr<ReplacementFile> StartReplacing(const Text& target) override {
    const Text folder = FolderPart(target);
    const Text base = target.substr(folder.size());
    const DWORD attributes = ::GetFileAttributesW(Wide(target));
    // Checked here, not left to the move: a folder costs no write, and a
    // read-only file is replaced by the move all the same where the system
    // does not enforce the attribute (as Wine does for root).
    if (attributes != INVALID_FILE_ATTRIBUTES) CheckTarget(attributes, BytesFromText(base));
    for (int attempt = 0; attempt < 100; ++attempt) {
      Text name = ReplacementFileName(folder, base);
      // DELETE access, to mark it for deletion and rename it by handle; no
      // sharing, so that no sweep in another run takes it for one a killed
      // run left; its attributes read, for its time.
      const HANDLE file = ::CreateFileW(Wide(name), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        auto replacement = std::make_unique<WindowsReplacementFile>(*this, file, std::move(name), target);
        // What killed runs left here goes before anything is written, timed
        // by the file just made.
        FILETIME made;
        if (::GetFileTime(file, nullptr, nullptr, &made)) SweepReplacementFiles(folder, base, made);
        return replacement;
      }
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) RaiseFolderFailure(code);
    }
    Raise(ERROR_FILE_EXISTS);
  }

  Text CurrentDirectory() override {
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return {};
    Text directory(length, u'\0');
    const DWORD written = ::GetCurrentDirectoryW(length, reinterpret_cast<wchar_t*>(directory.data()));
    if (written == 0 || written >= length) return {};
    directory.resize(written);
    return directory;
  }

  Text FullPath(const Text& path) override {
    if (path.empty()) return path;
    const DWORD length = ::GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
    if (length == 0) return path;
    Text full(length, u'\0');
    const DWORD written = ::GetFullPathNameW(Wide(path), length, reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return full;
  }

  // A full path names its drive, so this restores the drive and its
  // directory together.
  bool SetCurrentDirectory(const Text& directory) override {
    return !directory.empty() && ::SetCurrentDirectoryW(Wide(directory));
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace pic2bmp
