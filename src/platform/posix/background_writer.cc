#include "platform/posix/background_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/thread_without_signals.h"

namespace pic2bmp {
namespace {

// Flushing costs in proportion to what it flushes here (the disk's own
// cache is written out), so flushing as the parts come keeps the last
// flush short, and a few megabytes at a time keep the calls few.
constexpr uint64_t kFlushEvery = uint64_t{2} << 20;

}  // namespace

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd) {
  writer_ = ThreadWithoutSignals([this] { WriteParts(); });
  try {
    flusher_ = ThreadWithoutSignals([this] { FlushWritten(); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    added_.notify_one();
    writer_.join();
    throw;
  }
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    parts_.clear();
  }
  added_.notify_one();
  if (writer_.joinable()) writer_.join();
  if (flusher_.joinable()) flusher_.join();
}

void BackgroundWriter::Add(uint64_t offset, std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    parts_.push_back({offset, bytes});
  }
  added_.notify_one();
}

int BackgroundWriter::Finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  added_.notify_one();
  if (writer_.joinable()) writer_.join();
  if (flusher_.joinable()) flusher_.join();
  return error_;
}

void BackgroundWriter::Fail(int error) {
  std::lock_guard lock(mutex_);
  if (error_ == 0) error_ = error;
  parts_.clear();
  writing_ended_ = true;
}

// Writes the parts in the order they came, each sent on to the disk at once.
void BackgroundWriter::WriteParts() {
  for (;;) {
    Part part;
    {
      std::unique_lock lock(mutex_);
      added_.wait(lock, [this] { return stopping_ || !parts_.empty() || error_ != 0; });
      if (parts_.empty() || error_ != 0) {
        writing_ended_ = true;
        break;
      }
      part = parts_.front();
      parts_.pop_front();
    }
    if (const int error = WritePart(part)) {
      Fail(error);
      break;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: where it does nothing, the flushes write the part all
    // the same, and they report what fails.
    ::sync_file_range(fd_, static_cast<off_t>(part.offset), static_cast<off_t>(part.bytes.size()),
                      SYNC_FILE_RANGE_WRITE);
#endif
    {
      std::lock_guard lock(mutex_);
      bytes_written_ += part.bytes.size();
    }
    written_.notify_one();
  }
  written_.notify_one();
}

// Flushes on a thread of its own, so that the disk is never left waiting
// while the next part is copied in; the last flush is the caller's.
void BackgroundWriter::FlushWritten() {
  uint64_t flushed = 0;
  for (;;) {
    uint64_t written;
    {
      std::unique_lock lock(mutex_);
      written_.wait(lock, [&] { return writing_ended_ || bytes_written_ - flushed >= kFlushEvery; });
      if (writing_ended_) return;
      written = bytes_written_;
    }
    if (::fdatasync(fd_) != 0) {
      Fail(errno);
      added_.notify_one();
      return;
    }
    flushed = written;
  }
}

int BackgroundWriter::WritePart(const Part& part) {
  std::span<const uint8_t> bytes = part.bytes;
  uint64_t offset = part.offset;
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written > 0) {
      bytes = bytes.subspan(static_cast<size_t>(written));
      offset += static_cast<uint64_t>(written);
    } else if (written == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace pic2bmp
