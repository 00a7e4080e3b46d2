#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/posix/posix_file_system.h"

namespace pic2bmp {

// The thread takes no signal, so that the signals that end the program
// reach the thread that holds them back while it names files.
std::thread BackgroundWriter::StartThreadWithoutSignals(std::function<void()> body) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread thread(std::move(body));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

BackgroundWriter::BackgroundWriter(int fd, ThreadStart start_thread) : fd_(fd) {
  try {
    writer_ = start_thread([this] { WriteParts(); });
  } catch (const std::system_error&) {
    // No thread to be had (EAGAIN at a process limit): Add() writes.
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
}

void BackgroundWriter::Add(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!writer_.joinable()) {
    if (error_ == 0) error_ = WritePart({offset, bytes});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return;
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
  return error_;
}

// Writes the parts in the order they came.
void BackgroundWriter::WriteParts() {
  for (;;) {
    Part part;
    {
      std::unique_lock lock(mutex_);
      added_.wait(lock, [this] { return stopping_ || !parts_.empty(); });
      if (parts_.empty()) return;
      part = parts_.front();
      parts_.pop_front();
    }
    if (const int error = WritePart(part)) {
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
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a start of the writeback, so that the one flush at the end has
  // little left to wait for; where it does nothing, that flush writes the
  // part all the same, and reports what fails.
  ::sync_file_range(fd_, static_cast<off_t>(part.offset), static_cast<off_t>(part.bytes.size()),
                    SYNC_FILE_RANGE_WRITE);
#endif
  return 0;
}

}  // namespace pic2bmp
