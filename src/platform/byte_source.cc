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

}  // namespace pic2bmp
