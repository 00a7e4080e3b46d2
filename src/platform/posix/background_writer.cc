#include "platform/posix/background_writer.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pic2bmp {
namespace {

// Flushing costs in proportion to what it flushes here (the disk's own
// cache is written out), so flushing as the parts come keeps the last
// flush short, and a few megabytes at a time keep the calls few.
constexpr size_t kFlushEvery = size_t{2} << 20;

}  // namespace

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd) {
  // The thread takes no signal, so that the signals that end the program
  // reach the thread that holds them back while it names files.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    parts_.clear();
  }
  added_.notify_one();
  if (thread_.joinable()) thread_.join();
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
  if (thread_.joinable()) thread_.join();
  return error_;
}

void BackgroundWriter::Run() {
  size_t unflushed = 0;
  for (;;) {
    Part part;
    {
      std::unique_lock lock(mutex_);
      added_.wait(lock, [this] { return stopping_ || !parts_.empty(); });
      if (parts_.empty()) return;
      part = parts_.front();
      parts_.pop_front();
    }
    int error = WritePart(part);
    unflushed += part.bytes.size();
    if (error == 0 && unflushed >= kFlushEvery) {
      unflushed = 0;
      if (::fdatasync(fd_) != 0) error = errno;
    }
    if (error != 0) {
      std::lock_guard lock(mutex_);
      error_ = error;
      parts_.clear();
      return;
    }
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
