#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/byte_source.h"

namespace pic2bmp {

// A ByteSource over an open file, read through a buffer.
class FileSource : public ByteSource {
 public:
  // Opens a regular file for reading. On failure returns null and sets
  // `error_code` to the errno value (EISDIR for a folder).
  static std::unique_ptr<FileSource> Open(const std::string& file_name, int& error_code);
  ~FileSource() override;

  size_t Read(void* buffer, size_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }
  std::string error() const override { return error_; }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 16;
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // One pread at position_, retried when interrupted; 0 at the end or on error.
  size_t ReadAt(uint8_t* out, size_t size);

  int fd_;
  uint64_t size_;
  uint64_t position_ = 0;
  // Bytes [buffer_start_, buffer_start_ + buffered_) of the file.
  std::array<uint8_t, kBufferBytes> buffer_;
  uint64_t buffer_start_ = 0;
  size_t buffered_ = 0;
  std::string error_;
};

}  // namespace pic2bmp
