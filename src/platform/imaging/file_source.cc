#include "platform/imaging/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pic2bmp {

std::unique_ptr<FileSource> FileSource::Open(const std::string& file_name, int& error_code) {
  // O_NONBLOCK so that a FIFO in the file's place is refused below instead
  // of waiting for a writer; regular files ignore it.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_code = errno;
    return nullptr;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    error_code = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    error_code = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    error_code = errno;
    ::close(fd);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return std::unique_ptr<FileSource>(new FileSource(file, static_cast<uint64_t>(status.st_size)));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::Read(void* buffer, size_t size) {
  const size_t got = std::fread(buffer, 1, size, file_);
  position_ += got;
  if (got < size && std::ferror(file_)) error_ = std::strerror(errno);
  return got;
}

bool FileSource::Seek(uint64_t position) {
  if (position > size_ || ::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  position_ = position;
  return true;
}

}  // namespace pic2bmp
