// The file system as POSIX has it: names are bytes, "/" separates folders.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/byte_source.h"
#include "platform/file_system.h"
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

// What stands in the way of a save, in plain words, where the system's
// reason alone does not say which: a read-only bitmap and a read-only
// folder are both "Permission denied". The system's reason follows:
// "tmpPic.bmp is read-only (Permission denied)".
[[noreturn]] void RaiseBecause(int error_code, const std::string& reason) {
  throw FileError(FailureOf(error_code), reason + " (" + std::strerror(error_code) + ")");
}

const char* FolderOrHere(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// A failure to make or rename a file in the target's folder.
[[noreturn]] void RaiseFolderFailure(int error_code) {
  switch (error_code) {
    case EACCES:
      // The way into it is open: the picture beside the target was read.
      RaiseBecause(error_code, "the folder is read-only for this user");
    case EROFS:
      RaiseBecause(error_code, "the disk is read-only");
    default:
      Raise(error_code);
  }
}

// Refuses a target named `base` that this user may not replace, before
// anything is written. Renaming over a file needs only the folder's
// permission, but a file its owner made read-only is not ours to replace.
void CheckTarget(const std::string& target, const std::string& base, const struct stat& old_file) {
  // A folder is checked first so that it costs no write; rename would
  // refuse it as well.
  if (S_ISDIR(old_file.st_mode)) RaiseBecause(EISDIR, base + " is a folder");
  // The mode says so for every user: the superuser passes any access check.
  if ((old_file.st_mode & 0222) == 0) RaiseBecause(EACCES, base + " is read-only");
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return;
  switch (const int error_code = errno) {
    case EACCES:
      RaiseBecause(error_code, base + " is read-only for this user");
    case EPERM:
      // chattr +i or +a, which binds the superuser too.
      RaiseBecause(error_code, base + " is marked as not to be changed");
    case EROFS:
      RaiseBecause(error_code, "the disk is read-only");
    default:
      Raise(error_code);
  }
}

// A failed rename of the replacement file over `target`, named `base`, in
// `folder`.
[[noreturn]] void RaiseRenameFailure(int error_code, const std::string& folder, const std::string& base,
                                     const std::string& target) {
  struct stat found;
  switch (error_code) {
    case ENOENT:
      // With the folder still there, the missing name is the replacement
      // file's: something removed it while it was written.
      if (::stat(FolderOrHere(folder), &found) == 0 && S_ISDIR(found.st_mode)) {
        throw FileError(FileFailure::kFailed, "the new file was removed while it was written");
      }
      Raise(error_code);
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
      // A folder took the target's place after it was checked.
      RaiseBecause(error_code, base + " is a folder");
    case EPERM:
      // In a folder with the sticky bit (/tmp), only a file's owner may
      // replace it.
      if (::lstat(target.c_str(), &found) == 0 && found.st_uid != ::geteuid()) {
        RaiseBecause(error_code, base + " belongs to another user");
      }
      Raise(error_code);
    default:
      RaiseFolderFailure(error_code);
  }
}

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

// While its conversion lives, each named replacement file is held by a lock
// (flock) on its open file, which the system drops when the process ends,
// however it ends, and its modification time is kept fresh (KeptFresh). A
// sweep removes only a file that nobody holds and that nobody has touched
// for kReplacementFileAbandonedAfter. The lock alone is not enough where a
// folder is reached through two paths: a lock taken through a FUSE mount of
// the folder (bindfs) does not show on the folder itself, nor one taken
// over NFS mounted with local_lock on the server's own folder. The time
// shows through every path.

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `file` was last modified kReplacementFileAbandonedAfter or longer
// before `now`.
bool Abandoned(const struct stat& file, const timespec& now) {
  return file.st_mtim.tv_sec + std::chrono::seconds(kReplacementFileAbandonedAfter).count() <= now.tv_sec;
}

// flock with LOCK_NB: 0 or an error number (EWOULDBLOCK while another holds
// the file).
int Lock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Locks the replacement file open at `fd` as in use. With `name`, the name
// it was created under, also checks that the name still names it: a sweep
// may have found the file between its creation and this lock and removed it,
// and the name may then be free or another's. False in that case, or when a
// sweep holds the file now; the caller closes it and makes another (without
// unlinking: the name is not the caller's any more). True where the file
// system has no locks: there, no sweep removes anything either.
bool HoldReplacementFile(int fd, const char* name) {
  const int error = Lock(fd, LOCK_EX);
  if (error == EWOULDBLOCK) return false;
  // No locks on this file system: nothing is swept from it either.
  if (error != 0 || !name) return true;
  struct stat opened;
  struct stat named;
  return ::fstat(fd, &opened) == 0 && ::fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(opened, named);
}

// Renews the modification time of a named replacement file every
// `interval` while it lives, on a thread of its own: a conversion may write
// nothing for a long while (a picture whose final rows all come at its end,
// a slow disk), and the time is what a sweep through another path sees.
// Where no thread can be had, the writes alone renew it.
class KeptFresh {
 public:
  KeptFresh(int fd, std::chrono::milliseconds interval) {
    try {
      thread_ = BackgroundWriter::StartThreadWithoutSignals([this, fd, interval] { Touch(fd, interval); });
    } catch (const std::system_error&) {
    }
  }
  KeptFresh(const KeptFresh&) = delete;
  KeptFresh& operator=(const KeptFresh&) = delete;
  // Returns once the thread has ended: the file may then be closed.
  ~KeptFresh() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Touch(int fd, std::chrono::milliseconds interval) {
    // The touch is made with the lock let go: on a stalled network mount it
    // may block, and the owner's stop must not wait on it with the lock.
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, interval, [this] { return stopping_; })) {
      lock.unlock();
      ::futimens(fd, nullptr);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

// Removes the replacement file `name` in the folder open at `folder` if a
// killed conversion left it: a regular file of the user's, untouched since
// kReplacementFileAbandonedAfter before `now`, that nobody holds, and still
// under that name and untouched once locked here. While locked here, it can
// be neither taken by its creator (which then makes another) nor removed by
// another sweep, so the name unlinked is the file checked.
void RemoveIfAbandoned(int folder, const char* name, const timespec& now) {
  struct stat named;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid() || !Abandoned(named, now)) return;
  // For writing, as a lock over NFS needs; nothing is written.
  const int fd = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  if (::fstat(fd, &opened) == 0 && SameFile(opened, named) && Lock(fd, LOCK_EX) == 0 &&
      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) && Abandoned(named, now)) {
    ::unlinkat(folder, name, 0);
  }
  ::close(fd);
}

// Removes the replacement files of `base` that killed conversions left in
// `folder`: files of the pattern that are regular files, the user's own,
// held by no one and abandoned by `now`, the modification time of a file
// just made there: the file system's own clock, a file server's, which may
// differ from this machine's. Folders, symbolic links, other users' files
// and other names are left alone, and so is whatever cannot be opened,
// locked or removed: the sweep is a tidying that no save depends on.
void SweepReplacementFiles(const std::string& folder, const std::string& base, const timespec& now) {
  const int fd = ::open(FolderOrHere(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    // Where the file system tells the kind, only regular files are looked at.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (IsReplacementFileName(entry->d_name, base)) RemoveIfAbandoned(::dirfd(entries), entry->d_name, now);
  }
  ::closedir(entries);
}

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

// The name of the one named replacement file there may be, for a signal
// handler to remove: the handler may only read plain memory and make system
// calls.
char replacement_file_name[4096];
volatile sig_atomic_t replacement_file_named = 0;

// Ends the process by the signal itself, so that its parent sees the same
// death as without the handler. The first process of a PID namespace (a
// container's, or one started by `unshare --pid --fork`) is not ended by a
// signal's default action, and the raised signal is dropped as it is let
// through: the process then ends with the status a shell reports for a
// death by that signal.
extern "C" void RemoveReplacementFileAndEnd(int signal) {
  if (replacement_file_named) ::unlink(replacement_file_name);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal);
  ::sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
  ::_exit(128 + signal);
}

// Removes the named replacement file when an ending signal arrives, unless
// the signal was ignored when the program started (as nohup does). In place
// for the whole run, not only while a file is named: as the first process of
// a PID namespace, the program is ended by no signal it has no handler for.
void RemoveReplacementFileOnEndingSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kEndingSignals) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemoveReplacementFileAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// Notes `name` as the replacement file's, for the signal handler. Call with
// the ending signals held.
bool NoteReplacementFileName(const std::string& name) {
  if (name.size() >= sizeof replacement_file_name) return false;
  std::memcpy(replacement_file_name, name.c_str(), name.size() + 1);
  replacement_file_named = 1;
  return true;
}

// The replacement file, written in the target's folder. Where the file
// system can, it has no name until it is complete (O_TMPFILE): a conversion
// killed while it writes leaves nothing behind, whatever the signal.
// Elsewhere it has a name of its own from the start, which an ending signal
// removes, and which a save in the folder removes some minutes after a
// SIGKILL: the file is held (HoldReplacementFile) from before it has a name
// until it has taken the target's, and kept fresh (KeptFresh), so that no
// sweep takes it for a killed conversion's. Until it takes the target's
// place, letting it go removes it.
class PosixReplacementFile : public ReplacementFile {
 public:
  PosixReplacementFile(int fd, std::string folder, std::string base, std::string name, std::string target)
      : fd_(fd), folder_(std::move(folder)), base_(std::move(base)), name_(std::move(name)), target_(std::move(target)) {}
  PosixReplacementFile(const PosixReplacementFile&) = delete;
  PosixReplacementFile& operator=(const PosixReplacementFile&) = delete;
  ~PosixReplacementFile() override {
    // The writer stops reading the caller's bytes first. Then the file goes:
    // unnamed, with its last descriptor; named, by unlinking its name while
    // it is still held, so that the name unlinked is still this file's.
    writer_.reset();
    kept_fresh_.reset();
    if (!name_.empty()) {
      EndingSignalsHeld held;
      ::unlink(name_.c_str());
      replacement_file_named = 0;
    }
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

  // Renews the file's modification time every `interval` until it is
  // renamed or let go.
  void KeepFresh(std::chrono::milliseconds interval) { kept_fresh_ = std::make_unique<KeptFresh>(fd_, interval); }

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
    // The file is renamed at once: a sweep finds it fresh from its last
    // write. Stopped before the ending signals are held, so that a touch
    // that blocks does not keep them from ending the program.
    kept_fresh_.reset();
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
    if (::rename(name_.c_str(), target_.c_str()) != 0) RaiseRenameFailure(errno, folder_, base_, target_);
    name_.clear();
    replacement_file_named = 0;
  }

 private:
  // Links the unnamed file into its folder under a name of its own, just
  // before that name is renamed over the target. Called with the ending
  // signals held; only SIGKILL in between can leave the name behind.
  void GiveName() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = ReplacementFileName(folder_, base_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        NoteReplacementFileName(name_);
        return;
      }
      if (errno != EEXIST) RaiseFolderFailure(errno);
    }
    Raise(EEXIST);
  }

  int fd_;
  std::string folder_;
  std::string base_;
  std::string name_;  // empty while the file has no name
  std::string target_;
  std::unique_ptr<BackgroundWriter> writer_;  // while parts are written ahead
  std::unique_ptr<KeptFresh> kept_fresh_;     // while a named file is written
};

// Whether an unnamed file can be given a name later: through /proc.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Creates the replacement file in `folder` beside `base` with the usual
// mode for new files (0666 less the umask): unnamed where the file system
// can, and `naming` lets it, named otherwise and then kept fresh every
// `touch_interval`.
std::unique_ptr<PosixReplacementFile> CreateReplacementFile(const std::string& folder, const std::string& base,
                                                            const std::string& target, ReplacementFileNaming naming,
                                                            std::chrono::milliseconds touch_interval) {
  if (naming == ReplacementFileNaming::kUnnamedWherePossible && CanNameUnnamedFiles()) {
    const int fd = ::open(FolderOrHere(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      HoldReplacementFile(fd, nullptr);
      return std::make_unique<PosixReplacementFile>(fd, folder, base, std::string(), target);
    }
    // Without O_TMPFILE in the kernel or the file system, a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseFolderFailure(errno);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ReplacementFileName(folder, base);
    EndingSignalsHeld held;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) RaiseFolderFailure(errno);
      continue;
    }
    // A name too long to note cannot be opened either.
    NoteReplacementFileName(name);
    if (HoldReplacementFile(fd, name.c_str())) {
      auto file = std::make_unique<PosixReplacementFile>(fd, folder, base, std::move(name), target);
      file->KeepFresh(touch_interval);
      return file;
    }
    // A sweep found the file before it was held and removes it, or has: the
    // name is no longer this save's to use or to unlink.
    replacement_file_named = 0;
    ::close(fd);
  }
  Raise(EEXIST);
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem(ReplacementFileNaming naming, std::chrono::milliseconds touch_interval)
      : naming_(naming), touch_interval_(touch_interval) {
    RemoveReplacementFileOnEndingSignals();
  }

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
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat old_file;
    const bool replacing = ::stat(target.c_str(), &old_file) == 0;
    if (replacing) CheckTarget(target, base, old_file);
    std::unique_ptr<PosixReplacementFile> file = CreateReplacementFile(folder, base, target, naming_, touch_interval_);
    // What conversions killed by SIGKILL left here goes before anything is
    // written: one scan of the folder, timed by the file just made.
    struct stat made;
    if (::fstat(file->fd(), &made) == 0) SweepReplacementFiles(folder, base, made.st_mtim);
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
  const ReplacementFileNaming naming_;
  const std::chrono::milliseconds touch_interval_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(ReplacementFileNaming naming, std::chrono::milliseconds touch_interval) {
  return std::make_unique<PosixFileSystem>(naming, touch_interval);
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system(ReplacementFileNaming::kUnnamedWherePossible, kReplacementFileTouchInterval);
  return file_system;
}

}  // namespace pic2bmp
