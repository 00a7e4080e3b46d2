#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/byte_source.h"

namespace pic2bmp {

// Reads a file front to back through a buffer of its own, from wherever the
// source stands when the first byte is asked for: for the decoders that read
// a byte at a time (run-length codes, text headers), which would otherwise
// pay a virtual call a byte. Once it has read, the source's position is the
// stream's until it is done.
class ByteStream {
 public:
  explicit ByteStream(ByteSource& source) : source_(source) {}
  // False at the end of the data, or on a read error (see source().error()).
  bool Next(uint8_t& byte) {
    if (position_ == end_ && !Fill()) return false;
    byte = buffer_[position_++];
    return true;
  }
  bool Peek(uint8_t& byte) {
    if (position_ == end_ && !Fill()) return false;
    byte = buffer_[position_];
    return true;
  }
  // Reads `size` bytes; false if the data ends first.
  bool Read(uint8_t* out, size_t size) {
    while (size > 0) {
      if (position_ == end_ && !Fill()) return false;
      const size_t take = std::min(size, end_ - position_);
      std::memcpy(out, buffer_.data() + position_, take);
      position_ += take;
      out += take;
      size -= take;
    }
    return true;
  }
  // Bytes read so far, counted from where the stream started.
  uint64_t consumed() const { return consumed_before_ + position_; }
  ByteSource& source() { return source_; }

 private:
  bool Fill() {
    consumed_before_ += end_;
    position_ = 0;
    end_ = source_.Read(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  ByteSource& source_;
  std::array<uint8_t, 1 << 16> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  uint64_t consumed_before_ = 0;
};

}  // namespace pic2bmp
