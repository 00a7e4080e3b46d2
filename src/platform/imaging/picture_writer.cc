#include "platform/imaging/picture_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/error.h"
#include "platform/imaging/bmp_writer.h"

namespace pic2bmp {
namespace {

constexpr char16_t kInvalidPropertyValue[] = u"Invalid property value";

// The detail is the system's reason alone: whoever reports the error names
// the target already.
[[noreturn]] void RaiseFileError(int error_code) {
  int number = error_number::kPathFileAccess;
  const char16_t* description = u"Path/File access error";
  if (error_code == ENOENT || error_code == ENOTDIR) {
    number = error_number::kPathNotFound;
    description = u"Path not found";
  } else if (error_code == ENOSPC || error_code == EDQUOT) {
    number = error_number::kDiskFull;
    description = u"Disk full";
  }
  throw RuntimeError(number, kRunTimeSource, description, std::strerror(error_code));
}

// The new file, written beside the target under a name of its own. Until it
// is renamed over the target, letting it go removes it.
class NewFileBeside {
 public:
  // Creates it exclusively, with the usual mode for new files (0666 less the
  // umask). Returns the errno value on failure.
  int Create(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = folder + "." + base + ".";
      for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_; }

  // Puts the new file's data on the disk, then closes it; some file systems
  // (NFS) report a failed write only then. Returns 0 or errno.
  //
  // The data goes to the disk before the new file takes the target's place,
  // so that after a power cut the name holds the old bitmap or the new one
  // whole, never an empty or short file. The folder is not flushed: losing
  // the swap itself only brings the old bitmap back.
  int Finish() {
    const int fd = fd_;
    fd_ = -1;
    const int flushed = ::fdatasync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return flushed ? flushed : closed;
  }

  // Puts the finished file in the place of `target` in one step: a reader
  // opens the old bitmap or the new one, never a part. Returns 0 or errno.
  int Replace(const std::string& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

  ~NewFileBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

void SavePicture(const Picture& picture, const Text& target) {
  if (!picture || picture->empty()) {
    throw RuntimeError(error_number::kInvalidPropertyValue, kRunTimeSource, kInvalidPropertyValue,
                       "there is no picture to save");
  }
  if (!FitsInBmpFile(*picture)) {
    throw RuntimeError(error_number::kInvalidPropertyValue, kRunTimeSource, kInvalidPropertyValue,
                       "the picture is too large for a BMP file");
  }
  const std::string name = BytesFromText(target);
  // The system would take such a name only up to the NUL: another file.
  if (name.find('\0') != std::string::npos) RaiseFileError(EINVAL);
  struct stat old_file;
  const bool replacing = ::stat(name.c_str(), &old_file) == 0;
  // Checked first so that a folder in the way costs no write; rename would
  // refuse it as well.
  if (replacing && S_ISDIR(old_file.st_mode)) RaiseFileError(EISDIR);
  // Renaming needs only the folder's permission; a file its owner made
  // read-only is not ours to replace.
  if (replacing && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) RaiseFileError(errno);

  NewFileBeside file;
  if (const int error = file.Create(name)) RaiseFileError(error);
  // A replaced file keeps who may read it. Not essential to the save.
  if (replacing && S_ISREG(old_file.st_mode)) ::fchmod(file.fd(), old_file.st_mode & 0777);
  if (const int error = WriteBmp(file.fd(), *picture)) RaiseFileError(error);
  if (const int error = file.Finish()) RaiseFileError(error);
  if (const int error = file.Replace(name)) RaiseFileError(error);
}

}  // namespace pic2bmp
