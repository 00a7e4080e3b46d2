#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace pic2bmp {

// Where a decoder reads its bytes: a file on disk, or bytes in memory for
// tests and fuzzing. Reads never throw; a read error shows as a short read,
// and `error()` then says why.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes at the current position; returns how many were
  // read, fewer only at the end of the data or on a read error.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Moves the read position; false if it lies beyond the end.
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
  // Empty unless a read failed for a reason other than the end of the data.
  virtual std::string error() const { return {}; }
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Read(void* buffer, size_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;
};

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
