#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

}  // namespace pic2bmp
