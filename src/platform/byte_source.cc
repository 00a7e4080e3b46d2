#include "platform/byte_source.h"

#include <algorithm>
#include <cstring>

namespace pic2bmp {

size_t MemorySource::Read(void* buffer, size_t size) {
  const size_t available = bytes_.size() - position_;
  const size_t count = std::min(size, available);
  if (count) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  return count;
}

bool MemorySource::Seek(uint64_t position) {
  if (position > bytes_.size()) return false;
  position_ = position;
  return true;
}

size_t BufferedSource::Read(void* buffer, size_t size) {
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
      const size_t got = ReadAt(position_, out + done, size - done);
      if (got == 0) break;
      done += got;
      position_ += got;
      continue;
    }
    buffer_start_ = position_;
    buffered_ = ReadAt(position_, buffer_.data(), kBufferBytes);
    if (buffered_ == 0) break;
  }
  return done;
}

bool BufferedSource::Seek(uint64_t position) {
  if (position > size_) return false;
  position_ = position;
  return true;
}

}  // namespace pic2bmp
