#include "platform/imaging/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  try {
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(status.st_size)));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::ReadAt(uint8_t* out, size_t size) {
  for (;;) {
    const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(position_));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      error_ = std::strerror(errno);
      return 0;
    }
  }
}

size_t FileSource::Read(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (position_ >= buffer_start_ && position_ < buffer_start_ + buffered_) {
      const size_t offset = static_cast<size_t>(position_ - buffer_start_);
      const size_t count = std::min(size - done, buffered_ - offset);
      std::memcpy(out + done, buffer_.data() + offset, count);
      done += count;
      position_ += count;
      continue;
    }
    if (size - done >= kBufferBytes) {
      const size_t got = ReadAt(out + done, size - done);
      if (got == 0) break;
      done += got;
      position_ += got;
      continue;
    }
    buffer_start_ = position_;
    buffered_ = ReadAt(buffer_.data(), kBufferBytes);
    if (buffered_ == 0) break;
  }
  return done;
}

bool FileSource::Seek(uint64_t position) {
  if (position > size_) return false;
  position_ = position;
  return true;
}

}  // namespace pic2bmp
