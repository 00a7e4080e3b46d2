#pragma once

#include <cstdio>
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
  FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}

  std::FILE* file_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::string error_;
};

}  // namespace pic2bmp
