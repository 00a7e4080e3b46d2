// The file system as POSIX has it: names are bytes, "/" separates folders.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/byte_source.h"
#include "platform/file_system.h"
#include "platform/posix/background_writer.h"
#include "platform/posix/new_file_names.h"
#include "platform/posix/posix_file_system.h"

namespace pic2bmp {
namespace {

FileFailure FailureOf(int error_code) {
  switch (error_code) {
    case ENOENT:
    case ENOTDIR:
      return FileFailure::kNotFound;
    case ENOSPC:
    case EDQUOT:
      return FileFailure::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return FileFailure::kAccessDenied;
    default:
      return FileFailure::kFailed;
  }
}

[[noreturn]] void Raise(int error_code) { throw FileError(FailureOf(error_code), std::strerror(error_code)); }

// An open file, read with pread.
class FileSource : public BufferedSource {
 public:
  FileSource(int fd, uint64_t size) : BufferedSource(size), fd_(fd) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { ::close(fd_); }

 private:
  size_t ReadAt(uint64_t position, uint8_t* out, size_t size) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(position));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) {
        set_error(std::strerror(errno));
        return 0;
      }
    }
  }

  int fd_;
};

// The signals that end the program but let it clean up first.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Holds back the ending signals while it lives, so that a file is never
// named without the program knowing the name, nor renamed half-noted.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kEndingSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The one named new file there may be, for a signal handler to remove: the
// handler may only read plain memory and make system calls.
char pending_name[4096];
volatile sig_atomic_t pending = 0;

extern "C" void RemovePendingFileAndEnd(int signal) {
  if (pending) ::unlink(pending_name);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Removes a pending named file when an ending signal arrives, unless the
// signal was ignored when the program started (as nohup does).
void RemovePendingFileOnEndingSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kEndingSignals) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemovePendingFileAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// Notes `name` as pending. Call with the ending signals held.
bool NotePending(const std::string& name) {
  if (name.size() >= sizeof pending_name) return false;
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  pending = 1;
  return true;
}

// The new file, written in the target's folder. Where the file system can,
// it has no name until it is complete (O_TMPFILE): a conversion killed
// while it writes leaves nothing behind, whatever the signal. Elsewhere it
// has a name of its own from the start, which an ending signal removes, and
// which the next save in the folder removes after a SIGKILL: the file is
// held (new_file_names.h) from before it has a name until it has taken the
// target's, so that no sweep takes it for stale. Until it takes the
// target's place, letting it go removes it.
class FileBeside : public ReplacementFile {
 public:
  FileBeside(int fd, std::string folder, std::string base, std::string name, std::string target)
      : fd_(fd), folder_(std::move(folder)), base_(std::move(base)), name_(std::move(name)), target_(std::move(target)) {}
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;
  ~FileBeside() override {
    // The writer stops reading the caller's bytes first. Then the file goes:
    // unnamed, with its last descriptor; named, by unlinking its name while
    // it is still held, so that the name unlinked is still this file's.
    writer_.reset();
    if (!name_.empty()) {
      EndingSignalsHeld held;
      ::unlink(name_.c_str());
      pending = 0;
    }
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

  size_t Write(std::span<const uint8_t> bytes) override {
    for (;;) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written > 0) return static_cast<size_t>(written);
      if (written == 0) Raise(EIO);
      if (errno != EINTR) Raise(errno);
    }
  }

  // On a thread of its own, started by the first part.
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (!writer_) writer_ = std::make_unique<BackgroundWriter>(fd_);
    writer_->Add(offset, bytes);
  }

  // Waits for the parts written ahead, then flushes the file once. The
  // folder is not flushed: losing the rename itself only brings the old
  // file back.
  void Flush() override {
    if (writer_) {
      const int error = writer_->Finish();
      writer_.reset();
      if (error != 0) Raise(error);
    }
    if (::fdatasync(fd_) != 0) Raise(errno);
  }

  void Replace() override {
    EndingSignalsHeld held;
    if (name_.empty()) GiveName();
    // Some file systems (NFS) report a failed write only at a close, as
    // well at the close of a copy of the descriptor: closing a copy keeps
    // the file open, and held, until it has taken the target's name. Without
    // a copy to be had, the file itself is closed.
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (::close(copy >= 0 ? copy : std::exchange(fd_, -1)) != 0) Raise(errno);
    // The rename unlinks the old file and frees its blocks; where the file
    // system discards freed blocks at once (mounted with `discard`), the
    // caller waits for that too.
    if (::rename(name_.c_str(), target_.c_str()) != 0) Raise(errno);
    name_.clear();
    pending = 0;
  }

 private:
  // Links the unnamed file into its folder under a name of its own, just
  // before that name is renamed over the target. Called with the ending
  // signals held; only SIGKILL in between can leave the name behind.
  void GiveName() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = NewFileName(folder_, base_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        NotePending(name_);
        return;
      }
      if (errno != EEXIST) Raise(errno);
    }
    Raise(EEXIST);
  }

  int fd_;
  std::string folder_;
  std::string base_;
  std::string name_;  // empty while the file has no name
  std::string target_;
  std::unique_ptr<BackgroundWriter> writer_;  // while parts are written ahead
};

// Whether an unnamed file can be given a name later: through /proc.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Creates the new file in `folder` beside `base` with the usual mode for
// new files (0666 less the umask): unnamed where the file system can, and
// `new_files` lets it, named otherwise.
std::unique_ptr<FileBeside> CreateBeside(const std::string& folder, const std::string& base, const std::string& target,
                                         NewFiles new_files) {
  if (new_files == NewFiles::kUnnamedWherePossible && CanNameUnnamedFiles()) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      HoldNewFile(fd, nullptr);
      return std::make_unique<FileBeside>(fd, folder, base, std::string(), target);
    }
    // Without O_TMPFILE in the kernel or the file system, a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Raise(errno);
  }
  RemovePendingFileOnEndingSignals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = NewFileName(folder, base);
    EndingSignalsHeld held;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) Raise(errno);
      continue;
    }
    // A name too long to note cannot be opened either.
    NotePending(name);
    if (HoldNewFile(fd, name.c_str())) return std::make_unique<FileBeside>(fd, folder, base, std::move(name), target);
    // A sweep found the file before it was held and removes it, or has: the
    // name is no longer this save's to use or to unlink.
    pending = 0;
    ::close(fd);
  }
  Raise(EEXIST);
}

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(NewFiles new_files) : new_files_(new_files) {}

  char16_t FolderSeparator() const override { return u'/'; }
  bool WritesAtOffsets() const override { return true; }

  std::unique_ptr<ByteSource> OpenForReading(const Text& path) override {
    // O_NONBLOCK so that a FIFO in the file's place is refused below instead
    // of waiting for a writer; regular files ignore it.
    const int fd = ::open(BytesFromText(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) Raise(errno);
    struct stat status;
    if (::fstat(fd, &status) != 0) {
      const int error_code = errno;
      ::close(fd);
      Raise(error_code);
    }
    if (!S_ISREG(status.st_mode)) {
      ::close(fd);
      // Not a file to read a picture from: a folder, a FIFO, a device.
      throw FileError(FileFailure::kAccessDenied, std::strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    }
    try {
      return std::make_unique<FileSource>(fd, static_cast<uint64_t>(status.st_size));
    } catch (...) {
      ::close(fd);
      throw;
    }
  }

  std::unique_ptr<ReplacementFile> StartReplacing(const Text& target_text) override {
    const std::string target = BytesFromText(target_text);
    struct stat old_file;
    const bool replacing = ::stat(target.c_str(), &old_file) == 0;
    // Checked first so that a folder in the way costs no write; rename would
    // refuse it as well.
    if (replacing && S_ISDIR(old_file.st_mode)) Raise(EISDIR);
    // Renaming needs only the folder's permission; a file its owner made
    // read-only is not ours to replace. Its mode says so for every user:
    // the superuser passes any access check.
    if (replacing && (old_file.st_mode & 0222) == 0) Raise(EACCES);
    if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Raise(errno);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // What conversions killed by SIGKILL left here goes first: one scan of
    // the folder.
    RemoveStaleNewFiles(folder, base);
    std::unique_ptr<FileBeside> file = CreateBeside(folder, base, target, new_files_);
    // A replaced file keeps who may read it. Not essential to the save.
    if (replacing && S_ISREG(old_file.st_mode)) ::fchmod(file->fd(), old_file.st_mode & 0777);
    return file;
  }

  Text CurrentDirectory() override {
    std::string buffer(256, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
      if (errno != ERANGE) return {};
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return TextFromBytes(buffer);
  }

  // POSIX has one tree, so there is no drive to change.
  bool SetCurrentDirectory(const Text& directory) override {
    if (directory.empty()) return false;
    return ::chdir(BytesFromText(directory).c_str()) == 0;
  }

 private:
  const NewFiles new_files_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(NewFiles new_files) {
  return std::make_unique<PosixFileSystem>(new_files);
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system(NewFiles::kUnnamedWherePossible);
  return file_system;
}

}  // namespace pic2bmp
