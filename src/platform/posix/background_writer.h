#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

namespace pic2bmp {

// Writes parts of an open file at their offsets on a thread of its own, and
// puts them on the disk as they come: the disk works while the caller goes
// on making the rest, and the last flush has little left to wait for.
class BackgroundWriter {
 public:
  // `fd` stays the caller's, open until Finish() or the destructor returns.
  explicit BackgroundWriter(int fd);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Stops at once; what was not written yet is not.
  ~BackgroundWriter();

  // Queues `bytes` for `offset`. They must stay as they are until Finish()
  // or the destructor returns.
  void Add(uint64_t offset, std::span<const uint8_t> bytes);
  // Waits until everything added is written and stops the threads. Returns
  // 0, or the error number of the first write or flush that failed (the
  // writing stops there).
  int Finish();

 private:
  struct Part {
    uint64_t offset;
    std::span<const uint8_t> bytes;
  };

  void WriteParts();
  void FlushWritten();
  // 0 or an error number.
  int WritePart(const Part& part);
  void Fail(int error);

  const int fd_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::condition_variable written_;
  std::deque<Part> parts_;
  bool stopping_ = false;
  bool writing_ended_ = false;
  uint64_t bytes_written_ = 0;
  int error_ = 0;
  // Last: they start once the rest is set up.
  std::thread writer_;
  std::thread flusher_;
};

}  // namespace pic2bmp
