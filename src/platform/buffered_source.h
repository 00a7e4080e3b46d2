#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_source.h"

namespace pic2bmp {

// A ByteSource over an open file, read at explicit offsets through a buffer
// of its own: the position is ours, so a seek costs no system call, and a
// decoder's small reads cost one system call per 64 KiB. Each system says
// only how to read at an offset.
class BufferedSource : public ByteSource {
 public:
  explicit BufferedSource(uint64_t size) : size_(size) {}

  size_t Read(void* buffer, size_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }
  std::string error() const override { return error_; }

 protected:
  // Reads up to `size` bytes at `position`; returns how many, 0 at the end of
  // the file or on an error, which it then reports through set_error().
  virtual size_t ReadAt(uint64_t position, uint8_t* out, size_t size) = 0;
  void set_error(std::string error) { error_ = std::move(error); }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 16;

  uint64_t size_;
  uint64_t position_ = 0;
  // Bytes [buffer_start_, buffer_start_ + buffered_) of the file.
  std::array<uint8_t, kBufferBytes> buffer_;
  uint64_t buffer_start_ = 0;
  size_t buffered_ = 0;
  std::string error_;
};

}  // namespace pic2bmp
