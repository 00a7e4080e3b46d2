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
// puts them on the disk every few megabytes: the disk works while the caller
// goes on making the rest, and the last flush has little left to wait for.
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
  // Waits until everything added is written and stops the thread. Returns 0,
  // or the error number of the first write or flush that failed (nothing is
  // written after it).
  int Finish();

 private:
  struct Part {
    uint64_t offset;
    std::span<const uint8_t> bytes;
  };

  void Run();
  // 0 or an error number.
  int WritePart(const Part& part);

  const int fd_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Part> parts_;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace pic2bmp
